#include <QtTest>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>

#include "mainwindow.h"

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void formAndHiddenWindow();
    void metaObject();
};

void TestMainWindow::formAndHiddenWindow()
{
    MainWindow w;
    QVERIFY(!w.isVisible());
    QCOMPARE(w.objectName(), QStringLiteral("MainWindow"));
    QCOMPARE(w.windowTitle(), QStringLiteral("MainWindow"));
    QCOMPARE(w.size(), QSize(387, 274));
    QVERIFY(!w.windowIcon().isNull());

    auto *central = w.findChild<QWidget *>(QStringLiteral("centralWidget"));
    auto *menuBar = w.findChild<QMenuBar *>(QStringLiteral("menuBar"));
    auto *toolBar = w.findChild<QToolBar *>(QStringLiteral("mainToolBar"));
    auto *statusBar = w.findChild<QStatusBar *>(QStringLiteral("statusBar"));
    QVERIFY(central && menuBar && toolBar && statusBar);
    QCOMPARE(w.centralWidget(), central);
    QCOMPARE(w.menuBar(), menuBar);
    QCOMPARE(w.statusBar(), statusBar);
    QCOMPARE(w.toolBarArea(toolBar), Qt::TopToolBarArea);
    QVERIFY(menuBar->actions().isEmpty());
    QVERIFY(toolBar->actions().isEmpty());
    QVERIFY(!central->layout());
}

void TestMainWindow::metaObject()
{
    MainWindow w;
    const QMetaObject *mo = w.metaObject();
    QCOMPARE(mo->className(), "MainWindow");
    QCOMPARE(mo->superClass(), &QMainWindow::staticMetaObject);
    QCOMPARE(w.qt_metacast("MainWindow"), static_cast<void *>(&w));
    QCOMPARE(w.qt_metacast("QMainWindow"), static_cast<void *>(static_cast<QMainWindow *>(&w)));
    QCOMPARE(w.qt_metacast("Nothing"), nullptr);

    // Exactly the four public slots, in this order, and nothing else of our own.
    const QStringList expected = {"newselectedtext(QString)", "translateWordFinished(Words)",
                                  "translateSentencesFinished(QString)", "activate()"};
    QCOMPARE(mo->methodCount() - mo->methodOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod m = mo->method(mo->methodOffset() + i);
        QCOMPARE(QString::fromLatin1(m.methodSignature()), expected.at(i));
        QCOMPARE(m.methodType(), QMetaMethod::Slot);
        QCOMPARE(m.access(), QMetaMethod::Public);
    }
    QCOMPARE(mo->method(mo->methodOffset()).parameterNames(), QList<QByteArray>{"str"});
    QCOMPARE(mo->method(mo->methodOffset() + 1).parameterNames(), QList<QByteArray>{"word"});
    QCOMPARE(mo->propertyCount(), mo->propertyOffset());
    QCOMPARE(mo->enumeratorCount(), mo->enumeratorOffset());
    QCOMPARE(mo->classInfoCount(), mo->classInfoOffset());
}

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
