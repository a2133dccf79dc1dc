#include "SuggestPopup.h"

#include <QLineEdit>
#include <QTreeWidget>

SuggestPopup::SuggestPopup(QLineEdit* parent) : QObject(parent), editor_(parent)
{
    popup_ = new QTreeWidget;
    popup_->setWindowFlags(Qt::Popup);
    popup_->setColumnCount(2);
    popup_->setHeaderHidden(true);
    popup_->setRootIsDecorated(false);
    if (editor_)
        connect(editor_, &QLineEdit::textEdited, this, &SuggestPopup::doSearch);
}

SuggestPopup::~SuggestPopup()
{
    delete popup_;
}

void SuggestPopup::setDatabase(QString database)
{
    database_ = database;
}

void SuggestPopup::addToHistory(QString text)
{
    searchHistory_[text] += 1;
}

void SuggestPopup::setHistoryCount(QString text, int count)
{
    searchHistory_[text] = count;
}

void SuggestPopup::doSearch(QString) {}
