#include "platform/BusyIndicator.h"

#include <QPainter>

#include <cmath>
#include <numbers>

namespace sealdoc {

namespace {

constexpr int LoaderFrames = 12;
constexpr int ProcessFrames = 16;
constexpr int FrameMilliseconds = 80;

QImage BlankFrame() {
    QImage frame(TBusyIndicator::Size, TBusyIndicator::Size, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    return frame;
}

// Twelve dots on a circle; the brightest one walks round, the others fade behind it.
QImage LoaderFrame(int index) {
    QImage frame = BlankFrame();
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QPointF centre(TBusyIndicator::Size / 2.0, TBusyIndicator::Size / 2.0);
    for (int dot = 0; dot < LoaderFrames; ++dot) {
        const int age = (index - dot + LoaderFrames) % LoaderFrames;
        const double angle = 2 * std::numbers::pi * dot / LoaderFrames - std::numbers::pi / 2;
        const QPointF at = centre + QPointF(std::cos(angle), std::sin(angle)) * 11.5;
        QColor colour(32, 96, 176);
        colour.setAlphaF(static_cast<float>(std::max(0.15, 1.0 - age / 8.0)));
        painter.setBrush(colour);
        const double radius = age == 0 ? 3.2 : 2.6;
        painter.drawEllipse(at, radius, radius);
    }
    return frame;
}

// A padlock inside a ring; an arc runs round the ring while a document is being sealed.
QImage ProcessFrame(int index) {
    QImage frame = BlankFrame();
    QPainter painter(&frame);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF ring(2.5, 2.5, 27, 27);
    painter.setPen(QPen(QColor(200, 210, 225), 3));
    painter.drawEllipse(ring);
    painter.setPen(QPen(QColor(20, 140, 80), 3, Qt::SolidLine, Qt::RoundCap));
    const int start = 90 * 16 - index * (360 * 16 / ProcessFrames);
    painter.drawArc(ring, start, -120 * 16);
    // The padlock: a shackle over a body with a keyhole.
    painter.setPen(QPen(QColor(70, 70, 80), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawArc(QRectF(12, 8.5, 8, 9), 0, 180 * 16);
    painter.drawLine(QPointF(12, 13), QPointF(12, 15));
    painter.drawLine(QPointF(20, 13), QPointF(20, 15));
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(70, 70, 80));
    painter.drawRoundedRect(QRectF(10, 15, 12, 9), 1.5, 1.5);
    painter.setBrush(QColor(240, 200, 60));
    painter.drawEllipse(QPointF(16, 18.5), 1.4, 1.4);
    painter.drawRect(QRectF(15.4, 19, 1.2, 3));
    return frame;
}

} // namespace

TBusyIndicator::TBusyIndicator(QWidget* parent) : QWidget(parent) {
    setFixedSize(Size, Size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    FTimer.setInterval(FrameMilliseconds);
    connect(&FTimer, &QTimer::timeout, this, [this] {
        if (FFrames.isEmpty()) return;
        FFrame = (FFrame + 1) % static_cast<int>(FFrames.size());
        update();
    });
}

QList<QImage> TBusyIndicator::AnimationFrames(const QString& animation) {
    QList<QImage> frames;
    if (animation == QLatin1String("loader")) {
        for (int i = 0; i < LoaderFrames; ++i) frames.append(LoaderFrame(i));
    } else if (animation == QLatin1String("process")) {
        for (int i = 0; i < ProcessFrames; ++i) frames.append(ProcessFrame(i));
    }
    return frames;
}

bool TBusyIndicator::Play(const QString& animation) {
    QList<QImage> frames = AnimationFrames(animation);
    if (frames.isEmpty()) return false;
    FFrames = std::move(frames);
    FFrame = 0;
    FTimer.start();
    update();
    return true;
}

void TBusyIndicator::Stop() {
    FTimer.stop();
}

void TBusyIndicator::paintEvent(QPaintEvent*) {
    if (FFrames.isEmpty()) return;
    QPainter painter(this);
    painter.drawImage(0, 0, FFrames.at(FFrame));
}

} // namespace sealdoc
