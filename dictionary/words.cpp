#include "words.h"

#include <utility>

Words::Words(bool isWord, QVector<QString> explains, QString phonetic, QString query,
             QString voiceUrl)
    : isWord(isWord),
      explains(std::move(explains)),
      phonetic(std::move(phonetic)),
      query(std::move(query)),
      voiceUrl(std::move(voiceUrl))
{
    // Only the first UTF-16 code unit is touched: the service's spelling of the
    // rest of the word (iPhone, McDonald) is kept, and a leading surrogate pair
    // passes through unchanged.
    this->query = this->query.mid(0, 1).toUpper() + this->query.mid(1);
}
