// How the file list shows a row's outcome: cells cut at whole words when they are too narrow
// (the Status cell's whole text and its details are in its tooltip; the presenter words them).
#pragma once

#include <QString>
#include <QStyledItemDelegate>

class QFontMetrics;

namespace sealdoc {

// The text cut after its last whole word that fits `width` with an ellipsis; the text itself
// when it fits, and a cut inside the first word when not even that fits.
QString ElideAtWords(const QString& text, const QFontMetrics& metrics, int width);

// Draws a cell's text cut at whole words (ElideAtWords) instead of in the middle of one.
class TWordElideDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override;
};

} // namespace sealdoc
