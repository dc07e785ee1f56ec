// The desktop program's pictures, drawn by the program itself: the header band, the button
// pictures, the eye of the password boxes and the About box's background.
#pragma once

#include <QIcon>
#include <QPixmap>

namespace sealdoc {

class TArtwork {
public:
    static constexpr int HeaderHeight = 80;

    static QPixmap HeaderLeft();  // the product's mark and name
    static QPixmap HeaderRight(); // a stack of sealed documents
    static QPixmap HeaderStrip(); // the narrow strip tiled between them

    static QIcon AddFiles();
    static QIcon AddFolder();
    static QIcon Remove();
    static QIcon ClearAll();
    static QIcon Help();
    static QIcon Settings();
    static QIcon Browse();
    static QIcon Open();
    static QIcon Encrypt();
    static QIcon Eye();

    static QPixmap AboutBackground(int width, int height);
};

} // namespace sealdoc
