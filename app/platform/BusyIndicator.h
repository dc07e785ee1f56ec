// The busy indicator: a small borderless picture that plays an animation while files are
// taken in ("loader") or encrypted ("process"). The frames are drawn by the program itself.
#pragma once

#include <QImage>
#include <QList>
#include <QTimer>
#include <QWidget>

namespace sealdoc {

class TBusyIndicator : public QWidget {
    Q_OBJECT

public:
    static constexpr int Size = 32;

    explicit TBusyIndicator(QWidget* parent = nullptr);

    // Loads the named animation ("loader" or "process") and starts playing it from its first
    // frame. False for an unknown name; the picture is then unchanged.
    bool Play(const QString& animation);
    void Stop();

    // The frames of a named animation, each Size by Size pixels; none for an unknown name.
    static QList<QImage> AnimationFrames(const QString& animation);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QTimer FTimer;
    QList<QImage> FFrames;
    int FFrame = 0;
};

} // namespace sealdoc
