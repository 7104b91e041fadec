#pragma once
// Built into lw_widgets (common/widgets/CMakeLists.txt names it): the row form of both programs
// shows pictures with it. The label of a picture field: keeps the last picture it was given and
// shows it scaled into its own size, at least 96 x 96. GUI thread only.

#include <QImage>
#include <QLabel>

class QMouseEvent;

class CImage : public QLabel
{
    Q_OBJECT
public:
    explicit CImage(QWidget* parent = nullptr);
    ~CImage() override;

    // A picture that gives no pixmap (empty or unconvertible) changes nothing.
    void setImage(const QImage& picture);
    QImage image() const;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage picture;
};
