#include "ui/StatusCells.h"

#include <QApplication>
#include <QFontMetrics>
#include <QStyle>

namespace sealdoc {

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
