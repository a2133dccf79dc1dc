/*
 * Builds a note from child items, a text and a frame plus an icon made on demand, and switches it
 * between open and collapsed. Each change of text or hover state goes through setupGraphics, which
 * picks the visible parts and rebuilds framePath; the bounding rectangle and the hit shape both
 * come from that path. Mouse presses, releases and double clicks on the children are redirected to
 * the note's own handlers, so a click anywhere on it can open the link. An optional timer holds
 * the expanded flag for a number of ticks.
 */
#include "Note.h"

#include <QBrush>
#include <QDebug>
#include <QGraphicsPathItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsTextItem>
#include <QIcon>
#include <QLocale>
#include <QTimerEvent>
#include <QUrl>
#include <QUrlQuery>

#include "ExternalLinks.h"
#include "UserNote.h"  // plain data of the notes service

bool openWebLink(const QString& link)
{
    // A note without a link is no refusal worth a warning
    return !link.isEmpty() && orbel::openExternalUrl(QUrl(link));
}

Note::Note(QString text, QGraphicsItem* parent, QGraphicsScene* scene) : QGraphicsItem(parent)
{
    // The child items must exist before setText, which writes to textItem at once.
    setup(scene);
    setText(text);
    frameItem->setBrush(QBrush(QColor(255, 250, 176, 255)));
    frameItem->update();
}

Note::Note(UserNote* note, QGraphicsItem* parent) : QGraphicsItem(parent)
{
    setup(nullptr);
    // A null note still has its child items at this point, so the result is an empty note that can
    // be filled later.
    if (!note)
        return;
    // The title and description come from the notes service: shown as text, never as markup
    const QString html = tr("<b>%2</b><br>%3<br> rt:%4")
                             .arg(note->title.toHtmlEscaped(), note->description.toHtmlEscaped(),
                                  QLocale::c().toString(note->rt, 'f', 2));
    textItem->setFlag(QGraphicsItem::ItemIsSelectable, true);
    textItem->setFlag(QGraphicsItem::ItemIsFocusable, true);
    textItem->setAcceptedMouseButtons(Qt::LeftButton);
    setHtml(html);
    setData(0, note->noteid);
}

void Note::setup(QGraphicsScene* scene)
{
    setFlag(QGraphicsItem::ItemIsSelectable, true);
    setFlag(QGraphicsItem::ItemIsFocusable, true);
    setAcceptHoverEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    // The note takes its children's mouse events (see sceneEventFilter)
    setFiltersChildEvents(true);
    // A note with a parent follows the parent into its scene; only a top-level note is added here.
    if (scene && !parentItem())
        scene->addItem(this);
    // Both are children of the note, which therefore deletes them with itself.
    frameItem = new QGraphicsPathItem(this);
    textItem = new QGraphicsTextItem(this);
}

void Note::setText(QString text)
{
    textItem->setPlainText(text);
    setupGraphics();
}

void Note::setHtml(QString html)
{
    textItem->setHtml(html);
    setupGraphics();
}

void Note::setRemoteLink(UserNote* note, QString serverUrl)
{
    if (!note || serverUrl.isEmpty())
        return;
    QUrl url(serverUrl);
    // The query starts from the one already in the server url, so its parameters are kept and
    // noteid and action are appended after them.
    QUrlQuery query(url);
    query.addQueryItem(QStringLiteral("noteid"), QString::number(note->noteid));
    query.addQueryItem(QStringLiteral("action"), QStringLiteral("editnote"));
    url.setQuery(query);
    link = url.toString();
}

void Note::setZValue(int z)
{
    QGraphicsItem::setZValue(z);
    if (frameItem)
        frameItem->setZValue(z - 1);
}

void Note::setPos(float x, float y)
{
    QGraphicsItem::setPos(x, y);
}

void Note::setupGraphics()
{
    // Each call restarts the countdown, so a new text or hover change gives the note its full
    // number of ticks again. With expandSteps at 0 no timer runs.
    if (expandSteps != 0) {
        if (timerId)
            killTimer(timerId);
        tickCount = 0;
        timerId = startTimer(10);
    }
    // Must come before framePath changes, since the scene has indexed the note by the old bounding
    // rectangle.
    prepareGeometryChange();
    framePath = QPainterPath();
    if (!textItem)
        return;
    if (!frameItem)
        frameItem = new QGraphicsPathItem(this);

    // Three forms are possible: the full text when expanded or hovered, the icon for style 3, and
    // otherwise a 6 by 6 square centred on the note's position.
    if (expanded || hovered) {
        textItem->show();
        framePath.addRect(textItem->boundingRect());
    } else if (style == 3) {
        textItem->hide();
        // The icon is loaded the first time it is needed and then reused.
        if (!iconItem) {
            iconItem = new QGraphicsPixmapItem(this);
            iconItem->setPixmap(
                QIcon(QStringLiteral(":/images/note.png")).pixmap(24, 24, QIcon::Normal, QIcon::Off));
            iconItem->setPos(-5, -5);
        }
        framePath.addRect(iconItem->boundingRect());
    } else {
        textItem->hide();
        framePath.addRect(QRectF(-3, -3, 6, 6));
    }
    frameItem->show();
    frameItem->setPath(framePath);
    // The frame is filled in some notes and would cover the text if it were not one level below
    // it.
    frameItem->setZValue(textItem->zValue() - 1);
}

// With expandSteps at 50 and a tick every 10 ms, fifty ticks keep expanded true for about half a
// second; the next one stops the timer and clears the flag.
void Note::timerEvent(QTimerEvent*)
{
    if (timerId != 0 && tickCount < expandSteps) {
        expanded = true;
        ++tickCount;
        return;
    }
    if (timerId)
        killTimer(timerId);
    tickCount = 0;
    timerId = 0;
    expanded = false;
}

QRectF Note::boundingRect() const
{
    return framePath.boundingRect();
}

QPainterPath Note::shape() const
{
    return framePath;
}

void Note::paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*)
{
    // The children draw the text, the frame and the icon
}

void Note::hoverEnterEvent(QGraphicsSceneHoverEvent*)
{
    hovered = true;
    setupGraphics();
    update();
}

// A note whose expanded flag is set stays open after the pointer leaves, because setupGraphics
// accepts either flag.
void Note::hoverLeaveEvent(QGraphicsSceneHoverEvent*)
{
    hovered = false;
    setupGraphics();
    update();
}

void Note::mousePressEvent(QGraphicsSceneMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && !link.isEmpty())
        openWebLink(link);
    event->accept();
}

void Note::mouseReleaseEvent(QGraphicsSceneMouseEvent*)
{
    qDebug() << "Note::mouseReleaseEvent";
}

// The base handler would call mousePressEvent and so open the link a second time; accepting the
// event here prevents that.
void Note::mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event)
{
    event->accept();
}

void Note::mouseMoveEvent(QGraphicsSceneMouseEvent* event)
{
    QGraphicsItem::mouseMoveEvent(event);
}

// Returning true keeps the event from the child, whose own text handling would otherwise take the
// click. The event's item position is relative to the child, so the handlers called here must not
// use it as a position in the note. Event types not listed go on to the child.
bool Note::sceneEventFilter(QGraphicsItem*, QEvent* event)
{
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress:
        mousePressEvent(static_cast<QGraphicsSceneMouseEvent*>(event));
        return true;
    case QEvent::GraphicsSceneMouseRelease:
        mouseReleaseEvent(static_cast<QGraphicsSceneMouseEvent*>(event));
        return true;
    case QEvent::GraphicsSceneMouseDoubleClick:
        mouseDoubleClickEvent(static_cast<QGraphicsSceneMouseEvent*>(event));
        return true;
    default:
        return false;
    }
}

void Note::linkClicked()
{
    qDebug() << "Note::linkClicked";
    openWebLink(link);
}
