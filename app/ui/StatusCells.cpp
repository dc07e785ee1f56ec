#include "ui/StatusCells.h"

#include <QApplication>
#include <QFontMetrics>
#include <QRegularExpression>
#include <QStyle>

namespace sealdoc {

const QString RepairedSummary = QStringLiteral(
    "The file was damaged; sealdoc rebuilt it from its contents. The copy shows the same pages.");

const QString VerifiedSummary = QStringLiteral(
    "The copy was read back before it was kept: it opens with both passwords and holds what was "
    "written.");

namespace {

QString WithoutLead(QString text, const QString& lead) {
    if (!lead.isEmpty() && text.startsWith(lead)) text.remove(0, lead.size());
    return text;
}

} // namespace

QString ShortReason(const QString& reason, const QString& path) {
    QString text = reason.trimmed();
    const QString quoted = '"' + path + '"';
    text = WithoutLead(WithoutLead(WithoutLead(text, "Document "), quoted), " ");
    // "is already encrypted..." says what the file is; "could not be saved as ...: why" and the
    // like say why after the colon.
    if (text.startsWith("is ")) {
        text.remove(0, 3);
    } else if (const auto colon = text.indexOf(": "); colon >= 0) {
        text = text.mid(colon + 2);
    }
    for (const char* lead : {"it is ", "it "}) text = WithoutLead(text, QString::fromLatin1(lead));
    for (const char* end : {". ", ": "})
        if (const auto at = text.indexOf(QString::fromLatin1(end)); at > 0) text.truncate(at);
    while (text.endsWith('.')) text.chop(1);
    // Other files are named by their names alone; their paths are in the whole sentence.
    static const QRegularExpression quotedPath(QStringLiteral("\"[^\"]*/([^\"/]+)\""));
    text.replace(quotedPath, QStringLiteral("\"\\1\""));
    return text.isEmpty() ? reason.trimmed() : text;
}

QString ElideAtWords(const QString& text, const QFontMetrics& metrics, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString ellipsis = QString(QChar(0x2026));
    const int room = width - metrics.horizontalAdvance(ellipsis);
    // The longest start of the text that ends at a word's end and fits.
    qsizetype cut = text.lastIndexOf(' ');
    while (cut > 0) {
        const QString start = text.left(cut).trimmed();
        if (!start.isEmpty() && metrics.horizontalAdvance(start) <= room) return start + ellipsis;
        cut = text.lastIndexOf(' ', cut - 1);
    }
    return metrics.elidedText(text, Qt::ElideRight, width);
}

void TWordElideDelegate::initStyleOption(QStyleOptionViewItem* option,
                                         const QModelIndex& index) const {
    QStyledItemDelegate::initStyleOption(option, index);
    const QStyle* style = option->widget ? option->widget->style() : QApplication::style();
    const int margin =
        style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, option->widget) + 1;
    option->text =
        ElideAtWords(option->text, option->fontMetrics, option->rect.width() - 2 * margin);
}

} // namespace sealdoc
