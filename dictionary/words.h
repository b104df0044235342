#pragma once

#include <QString>
#include <QVector>

// One dictionary entry as the word lookup returns it. Travels by value through
// direct signal/slot connections only, so it is deliberately not a registered
// meta-type.
class Words
{
public:
    Words() = default;
    Words(bool isWord, QVector<QString> explains, QString phonetic, QString query,
          QString voiceUrl);

    bool isWord = false;
    QVector<QString> explains;
    QString phonetic;
    QString query;
    QString voiceUrl;
};
