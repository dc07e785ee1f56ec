// Files dropped on a window: their paths in the order the drop delivers them.
#pragma once

#include <QStringList>

class QMimeData;

namespace sealdoc {

// True when the drag carries files, so the window may accept it.
bool CarriesFiles(const QMimeData* data);
// The local paths of the dropped items, files and folders alike, in the drop's order.
QStringList DroppedFiles(const QMimeData* data);

} // namespace sealdoc
