#pragma once

// A small label of the graphics views: a rich-text box in a light frame that
// collapses to a small square or the note icon and opens while the pointer
// rests on it; it may carry a link that a click opens in the web browser.

#include <QGraphicsItem>
#include <QObject>
#include <QPainterPath>
#include <QString>

#include "ViewItemTypes.h"

class QGraphicsPathItem;
class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsTextItem;
class UserNote;

class Note : public QObject, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    enum { Type = viewitems::NoteType };

    // A note of the given plain text, in a yellow frame; added to `scene` when given
    Note(QString text, QGraphicsItem* parent, QGraphicsScene* scene);
    // A note of the notes service: its title, description and rt; data 0 is its id
    Note(UserNote* note, QGraphicsItem* parent);

    QString link;
    bool hovered = false;
    bool expanded = false;
    int style = 0;  // 0 plain, 3 icon
    QGraphicsTextItem* textItem = nullptr;
    QGraphicsPathItem* frameItem = nullptr;
    QGraphicsPixmapItem* iconItem = nullptr;
    QPainterPath framePath;
    int tickCount = 0;
    int timerId = 0;
    int expandSteps = 0;

    int type() const override { return Type; }
    void setText(QString text);
    void setHtml(QString html);
    // The note's edit page on the notes service; nothing for a null note or empty url
    void setRemoteLink(UserNote* note, QString serverUrl);
    void setZValue(int z);
    void setPos(float x, float y);

    QRectF boundingRect() const override;
    QPainterPath shape() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

public slots:
    void linkClicked();

protected:
    void timerEvent(QTimerEvent* event) override;
    void hoverEnterEvent(QGraphicsSceneHoverEvent* event) override;
    void hoverLeaveEvent(QGraphicsSceneHoverEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;

private:
    void setup(QGraphicsScene* scene);
    void setupGraphics();
};

// Opens an http or https link in the desktop's browser; false (and nothing
// opened) for any other scheme, an address without a host or an empty link
bool openWebLink(const QString& link);
