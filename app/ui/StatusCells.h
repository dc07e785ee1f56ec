// How the file list shows a row's outcome: a short reason in the Status cell (the whole sentence
// goes to its tooltip and to the row's message), and cells cut at whole words when they are too
// narrow.
#pragma once

#include <QString>
#include <QStyledItemDelegate>

class QFontMetrics;

namespace sealdoc {

// The heart of an engine's sentence about a listed file, for its row: the file's own name and
// the lead-in that the row already shows are left out ("Document "/a.pdf" is already encrypted.
// Please remove ..." gives "already encrypted"), only the first sentence is kept, and other
// files it names are named by their file names alone.
QString ShortReason(const QString& reason, const QString& path);

// The text cut after its last whole word that fits `width` with an ellipsis; the text itself
// when it fits, and a cut inside the first word when not even that fits.
QString ElideAtWords(const QString& text, const QFontMetrics& metrics, int width);

// The plain sentence that leads the details of a file that was repaired.
extern const QString RepairedSummary;
// The sentence that ends the details of a copy that was read back and found as written.
extern const QString VerifiedSummary;

// Draws a cell's text cut at whole words (ElideAtWords) instead of in the middle of one.
class TWordElideDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace sealdoc
