/*
 * Checks how a Words value is built and copied. The constructor should upper-case only the first
 * UTF-16 code unit of the query and store every other argument as given. Copies and assignments
 * should keep their own data after the source is changed or deleted. A default-constructed value
 * should hold only null strings and an empty list.
 */
#include <QtTest>

#include "words.h"

class TestWords : public QObject
{
    Q_OBJECT

private slots:
    void capitalisesFirstCodeUnitOnly_data();
    void capitalisesFirstCodeUnitOnly();
    void keepsOtherFieldsAsPassed();
    void copiesAreIndependent();
    void defaultIsEmpty();
};

// Each row pairs a raw word with the query expected after construction. For example, "iPhone"
// becomes "IPhone" because only the first unit changes, and "3d" stays the same because a digit
// has no case.
void TestWords::capitalisesFirstCodeUnitOnly_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("stored");

    QTest::newRow("plain word") << "hello" << "Hello";
    QTest::newRow("two words") << "new york" << "New york";
    QTest::newRow("inner capital kept") << "iPhone" << "IPhone";
    QTest::newRow("one letter") << "a" << "A";
    QTest::newRow("already capital") << "Hello" << "Hello";
    QTest::newRow("digit first") << "3d" << "3d";
    QTest::newRow("punctuation first") << "'tis" << "'tis";
    QTest::newRow("chinese") << QString::fromUtf8("中文") << QString::fromUtf8("中文");
    // U+1D41A MATHEMATICAL BOLD SMALL A: a surrogate pair whose lone high half
    // has no case mapping, so the word must come back unchanged.
    QTest::newRow("surrogate pair first")
        << QString::fromUtf8("\xF0\x9D\x90\x9A" "bc") << QString::fromUtf8("\xF0\x9D\x90\x9A" "bc");
    QTest::newRow("accented") << QString::fromUtf8("éclair") << QString::fromUtf8("Éclair");
    // An empty word must come through as an empty query, so the capitalisation has to handle a
    // zero length.
    QTest::newRow("empty") << "" << "";
}

void TestWords::capitalisesFirstCodeUnitOnly()
{
    QFETCH(QString, word);
    QFETCH(QString, stored);

    const Words w(true, {}, {}, word, {});
    QCOMPARE(w.query, stored);
    // This requires one code unit to map to exactly one, so the stored query is never longer or
    // shorter than the input.
    QCOMPARE(w.query.size(), word.size());
}

void TestWords::keepsOtherFieldsAsPassed()
{
    const QString voice = QStringLiteral("http://h/dictvoice?audio=hello&x=1");
    const Words w(true, {QStringLiteral("int. hi"), QString()}, QStringLiteral("hə'ləʊ"),
                  QStringLiteral("hello"), voice);
    QVERIFY(w.isWord);
    QCOMPARE(w.explains, (QVector<QString>{QStringLiteral("int. hi"), QString()}));
    QCOMPARE(w.phonetic, QStringLiteral("hə'ləʊ"));
    QCOMPARE(w.query, QStringLiteral("Hello"));
    // The pronunciation address keeps the word as the service wrote it.
    QCOMPARE(w.voiceUrl, voice);
}

void TestWords::copiesAreIndependent()
{
    // The source lives on the heap and is changed, then deleted, before the copies are read. This
    // shows the copies share nothing that the source's changes or destruction can reach.
    auto *original = new Words(true, {QStringLiteral("n. apple")}, QStringLiteral("ph"),
                               QStringLiteral("apple"), QStringLiteral("url"));
    Words copy(*original);
    Words assigned;
    assigned = *original;

    original->explains.append(QStringLiteral("v. more"));
    original->query = QStringLiteral("changed");
    delete original;

    for (const Words &w : {copy, assigned}) {
        QCOMPARE(w.explains, QVector<QString>{QStringLiteral("n. apple")});
        QCOMPARE(w.query, QStringLiteral("Apple"));
        QCOMPARE(w.phonetic, QStringLiteral("ph"));
        QCOMPARE(w.voiceUrl, QStringLiteral("url"));
    }

    // Copying does not apply the capitalisation again.
    Words lower;
    lower.query = QStringLiteral("lower");
    // A copy passes the stored query through as it stands, even in lower case.
    QCOMPARE(Words(lower).query, QStringLiteral("lower"));
}

void TestWords::defaultIsEmpty()
{
    const Words w;
    QVERIFY(w.explains.isEmpty());
    // isNull, unlike isEmpty, confirms these strings were never assigned.
    QVERIFY(w.phonetic.isNull());
    QVERIFY(w.query.isNull());
    QVERIFY(w.voiceUrl.isNull());
}

// The tests run without any application object.
QTEST_APPLESS_MAIN(TestWords)
#include "tst_words.moc"
