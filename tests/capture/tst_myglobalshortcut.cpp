/*
 * Tests MyGlobalShortCut against a fake desktop that records registerHotKey and unregisterHotKey
 * calls and delivers messages through the installed native event filters. Constructing a shortcut
 * from text registers one hot key for its first combination and stores the (virtual key, modifier
 * flags) pair in the object's shortcuts map. Its filter object emits activated when a matching
 * WM_HOTKEY arrives. Destruction unregisters the hot key and stops the filter from taking
 * messages. Table-driven rows pin the Qt-to-native key and modifier mappings and which native
 * messages the filter takes.
 */
#include <QtTest>

#include "fakedesktop.h"
#include "myglobalshortcut.h"

using fakes::Call;
using fakes::FakeDesktop;

using Pair = QPair<quint32, quint32>;

class TestMyGlobalShortCut : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void metaObject();
    void registration_data();
    void registration();
    void refusedRegistrationKeepsTheEntry();
    void nativeKeycode_data();
    void nativeKeycode();
    void nativeModifiers_data();
    void nativeModifiers();
    void filter_data();
    void filter();
    void twoShortcuts();
    void destructorUnregistersAndRemovesFilter();

private:
    FakeDesktop *desktop = nullptr;
};

void TestMyGlobalShortCut::init()
{
    // A fresh fake desktop per test, so recorded calls and failHotKey start clear for every row.
    desktop = new FakeDesktop;
}

void TestMyGlobalShortCut::cleanup()
{
    delete desktop;
    desktop = nullptr;
}

void TestMyGlobalShortCut::metaObject()
{
    MyGlobalShortCut sc(QStringLiteral("Alt+2"));
    const QMetaObject *mo = sc.metaObject();
    QCOMPARE(mo->className(), "MyGlobalShortCut");
    QCOMPARE(mo->superClass(), &QObject::staticMetaObject);
    // Exactly one method of its own, the activated signal: no slots, properties or enumerators.
    QCOMPARE(mo->methodCount() - mo->methodOffset(), 1);
    const QMetaMethod signal = mo->method(mo->methodOffset());
    QCOMPARE(signal.methodSignature(), QByteArray("activated()"));
    QCOMPARE(signal.methodType(), QMetaMethod::Signal);
    QCOMPARE(signal.access(), QMetaMethod::Public);
    QCOMPARE(mo->propertyCount(), mo->propertyOffset());
    QCOMPARE(mo->enumeratorCount(), mo->enumeratorOffset());
    QCOMPARE(mo->classInfoCount(), mo->classInfoOffset());
    QCOMPARE(mo->constructorCount(), 0);
    QCOMPARE(sc.qt_metacast("MyGlobalShortCut"), static_cast<void *>(&sc));
    QCOMPARE(sc.qt_metacast("Other"), nullptr);
    QVERIFY(!sc.parent());
    // The filter object points back at the shortcut it serves.
    QCOMPARE(sc.filter->owner, &sc);
}

void TestMyGlobalShortCut::registration_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("id");
    QTest::addColumn<uint>("modifiers");
    QTest::addColumn<uint>("vk");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("mods");

    // In every row the expected id is vk XOR modifiers. For example, 0x32 ^ 0x0001 = 0x33 for
    // Alt+2 and 0x74 ^ 0x0006 = 0x72 for Ctrl+Shift+F5, which is why plain 3 (0x33 ^ 0) shares
    // Alt+2's id. Modifier flags are 1 Alt, 2 Ctrl, 4 Shift and 8 Meta.
    const int alt = Qt::AltModifier;
    QTest::newRow("Alt+2") << "Alt+2" << 0x33 << 0x0001u << 0x32u << int(Qt::Key_2) << alt;
    QTest::newRow("Ctrl+Shift+F5") << "Ctrl+Shift+F5" << 0x72 << 0x0006u << 0x74u << int(Qt::Key_F5)
                                   << int(Qt::ControlModifier | Qt::ShiftModifier);
    QTest::newRow("Meta+Space") << "Meta+Space" << 0x28 << 0x0008u << 0x20u << int(Qt::Key_Space)
                                << int(Qt::MetaModifier);
    // A key without a native code still registers, with vk 0 and an id equal to the modifier
    // flags.
    QTest::newRow("Alt+. has no key code") << "Alt+." << 0x01 << 0x0001u << 0u << int(Qt::Key_Period) << alt;
    // Empty text still registers, with every value zero.
    QTest::newRow("empty") << "" << 0 << 0u << 0u << 0 << 0;
    // Only the first combination of a multi-key sequence is used.
    QTest::newRow("two combinations") << "Alt+2, Alt+3" << 0x33 << 0x0001u << 0x32u << int(Qt::Key_2) << alt;
    QTest::newRow("plain 3 shares Alt+2's id") << "3" << 0x33 << 0u << 0x33u << int(Qt::Key_3) << 0;
    QTest::newRow("all four modifiers") << "Ctrl+Alt+Shift+Meta+Z" << 0x55 << 0x000Fu << 0x5Au << int(Qt::Key_Z)
                                        << int(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier
                                               | Qt::MetaModifier);
}

void TestMyGlobalShortCut::registration()
{
    QFETCH(QString, text);
    QFETCH(int, id);
    QFETCH(uint, modifiers);
    QFETCH(uint, vk);
    QFETCH(int, key);
    QFETCH(int, mods);

    MyGlobalShortCut sc(text);
    // One registerHotKey call per construction: first argument 0, then the id, modifier flags and
    // virtual key.
    QCOMPARE(desktop->calls, (QList<Call>{{"registerHotKey", {0, id, modifiers, vk}}}));
    QCOMPARE(int(sc.key), key);
    QCOMPARE(int(sc.mods), mods);
    QCOMPARE(sc.shortcuts.size(), 1);
    // The map key is the (virtual key, modifier flags) pair, the same pair a WM_HOTKEY lParam
    // carries.
    QCOMPARE(sc.shortcuts.keys().first(), Pair(vk, modifiers));
    QCOMPARE(sc.shortcuts.value(Pair(vk, modifiers)), &sc);
}

void TestMyGlobalShortCut::refusedRegistrationKeepsTheEntry()
{
    // Even when the desktop refuses the registration, the call happens once and the shortcuts
    // entry is kept.
    desktop->failHotKey = true;
    MyGlobalShortCut sc(QStringLiteral("Alt+2"));
    QCOMPARE(desktop->callsOf("registerHotKey").size(), 1);
    QCOMPARE(sc.shortcuts.value(Pair(0x32, 0x0001)), &sc);
}

void TestMyGlobalShortCut::nativeKeycode_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<uint>("vk");

    struct Row { const char *name; int key; uint vk; };
    // Rows expecting 0 are keys with no native code. Tab and Backtab share 0x09, and Return and
    // Enter share 0x0D.
    const Row rows[] = {
        {"Escape", Qt::Key_Escape, 0x1B},     {"Tab", Qt::Key_Tab, 0x09},
        {"Backtab", Qt::Key_Backtab, 0x09},   {"Backspace", Qt::Key_Backspace, 0x08},
        {"Return", Qt::Key_Return, 0x0D},     {"Enter", Qt::Key_Enter, 0x0D},
        {"Insert", Qt::Key_Insert, 0x2D},     {"Delete", Qt::Key_Delete, 0x2E},
        {"Pause", Qt::Key_Pause, 0x13},       {"Print is VK_PRINT", Qt::Key_Print, 0x2A},
        {"SysReq", Qt::Key_SysReq, 0},        {"Clear", Qt::Key_Clear, 0x0C},
        {"Home", Qt::Key_Home, 0x24},         {"End", Qt::Key_End, 0x23},
        {"Left", Qt::Key_Left, 0x25},         {"Up", Qt::Key_Up, 0x26},
        {"Right", Qt::Key_Right, 0x27},       {"Down", Qt::Key_Down, 0x28},
        {"PageUp", Qt::Key_PageUp, 0x21},     {"PageDown", Qt::Key_PageDown, 0x22},
        {"F1", Qt::Key_F1, 0x70},             {"F12", Qt::Key_F12, 0x7B},
        {"F24", Qt::Key_F24, 0x87},           {"F25", Qt::Key_F25, 0},
        {"Space", Qt::Key_Space, 0x20},       {"Asterisk", Qt::Key_Asterisk, 0x6A},
        {"Plus", Qt::Key_Plus, 0x6B},         {"Comma", Qt::Key_Comma, 0x6C},
        {"Minus", Qt::Key_Minus, 0x6D},       {"Period", Qt::Key_Period, 0},
        {"Slash", Qt::Key_Slash, 0x6F},       {"0", Qt::Key_0, 0x30},
        {"9", Qt::Key_9, 0x39},               {"A", Qt::Key_A, 0x41},
        {"Z", Qt::Key_Z, 0x5A},
        // Values that look like listed Win32 codes but are other Qt keys.
        {"Exclam (0x21, VK_PRIOR)", Qt::Key_Exclam, 0}, {"Dollar (0x24, VK_HOME)", Qt::Key_Dollar, 0},
        {"Colon (0x3A)", Qt::Key_Colon, 0},   {"At (0x40)", Qt::Key_At, 0},
        {"BracketLeft (0x5B)", Qt::Key_BracketLeft, 0}, {"lower-case a (0x61)", 0x61, 0},
        {"Semicolon", Qt::Key_Semicolon, 0},  {"Shift", Qt::Key_Shift, 0},
        {"CapsLock", Qt::Key_CapsLock, 0},    {"Menu", Qt::Key_Menu, 0},
        {"keypad 5", Qt::KeypadModifier | Qt::Key_5, 0},
        {"group-switch A", Qt::GroupSwitchModifier | Qt::Key_A, 0},
        {"zero", 0, 0},
    };
    for (const Row &row : rows)
        QTest::newRow(row.name) << row.key << row.vk;
}

void TestMyGlobalShortCut::nativeKeycode()
{
    QFETCH(int, key);
    QFETCH(uint, vk);
    // Casting to Qt::Key lets rows carry modifier bits such as KeypadModifier, and those rows map
    // to 0.
    QCOMPARE(MyGlobalShortCut::nativeKeycode(Qt::Key(key)), vk);
}

void TestMyGlobalShortCut::nativeModifiers_data()
{
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<uint>("flags");

    // Each Qt modifier maps to its own flag bit.
    QTest::newRow("none") << int(Qt::NoModifier) << 0u;
    QTest::newRow("Shift") << int(Qt::ShiftModifier) << 0x4u;
    QTest::newRow("Control") << int(Qt::ControlModifier) << 0x2u;
    QTest::newRow("Alt") << int(Qt::AltModifier) << 0x1u;
    QTest::newRow("Meta") << int(Qt::MetaModifier) << 0x8u;
    QTest::newRow("Control+Alt") << int(Qt::ControlModifier | Qt::AltModifier) << 0x3u;
    // Keypad and group switch contribute nothing, so only Shift's 0x4 remains.
    QTest::newRow("keypad and group switch add nothing")
        << int(Qt::KeypadModifier | Qt::GroupSwitchModifier | Qt::ShiftModifier) << 0x4u;
}

void TestMyGlobalShortCut::nativeModifiers()
{
    QFETCH(int, modifiers);
    QFETCH(uint, flags);
    QCOMPARE(MyGlobalShortCut::nativeModifiers(Qt::KeyboardModifiers(modifiers)), flags);
}

void TestMyGlobalShortCut::filter_data()
{
    QTest::addColumn<QByteArray>("eventType");
    QTest::addColumn<uint>("message");
    QTest::addColumn<qint64>("lParam");
    QTest::addColumn<quint64>("wParam");
    QTest::addColumn<bool>("taken");

    // lParam holds the virtual key in its high word and the modifier flags in its low word:
    // 0x00320001 is vk 0x32 with flag 1 (Alt). Only a windows_generic_MSG WM_HOTKEY whose pair
    // matches is taken, and wParam, the id, is not compared.
    const QByteArray generic("windows_generic_MSG");
    QTest::newRow("Alt+2") << generic << WM_HOTKEY << qint64(0x00320001) << quint64(0x33) << true;
    QTest::newRow("Alt+2, id ignored") << generic << WM_HOTKEY << qint64(0x00320001) << quint64(0x4711) << true;
    QTest::newRow("Alt+2, no id") << generic << WM_HOTKEY << qint64(0x00320001) << quint64(0) << true;
    QTest::newRow("Alt+3, same id") << generic << WM_HOTKEY << qint64(0x00330001) << quint64(0x33) << false;
    QTest::newRow("plain 2") << generic << WM_HOTKEY << qint64(0x00320000) << quint64(0x32) << false;
    // 0x0100 is the key-down message, not WM_HOTKEY.
    QTest::newRow("key down") << generic << 0x0100u << qint64(0x00320001) << quint64(0x33) << false;
    QTest::newRow("dispatcher message") << QByteArray("windows_dispatcher_MSG") << WM_HOTKEY
                                        << qint64(0x00320001) << quint64(0x33) << false;
    QTest::newRow("xcb event") << QByteArray("xcb_generic_event_t") << WM_HOTKEY << qint64(0x00320001)
                               << quint64(0x33) << false;
}

void TestMyGlobalShortCut::filter()
{
    QFETCH(QByteArray, eventType);
    QFETCH(uint, message);
    QFETCH(qint64, lParam);
    QFETCH(quint64, wParam);
    QFETCH(bool, taken);

    MyGlobalShortCut sc(QStringLiteral("Alt+2"));
    QSignalSpy spy(&sc, &MyGlobalShortCut::activated);

    // As Qt's event loop hands it over, with a null result pointer.
    QCOMPARE(FakeDesktop::deliverMessage(message, WPARAM(wParam), LPARAM(lParam), eventType), taken);
    QCOMPARE(spy.count(), taken ? 1 : 0);

    // The result location is never written.
    MSG msg{};
    msg.message = message;
    msg.wParam = WPARAM(wParam);
    msg.lParam = LPARAM(lParam);
    long result = 12345;
    // The same message handed to the filter directly must get the same verdict and emit again, so
    // a taken row ends with two emissions.
    QCOMPARE(sc.filter->nativeEventFilter(eventType, &msg, &result), taken);
    QCOMPARE(result, 12345L);
    QCOMPARE(spy.count(), taken ? 2 : 0);
}

void TestMyGlobalShortCut::twoShortcuts()
{
    MyGlobalShortCut alt2(QStringLiteral("Alt+2"));
    MyGlobalShortCut alt3(QStringLiteral("Alt+3"));
    // Each shortcut has its own filter and its own one-entry map, so a message reaches both
    // filters but only the one holding its pair emits.
    QVERIFY(alt2.filter != alt3.filter);
    QCOMPARE(alt2.shortcuts.size(), 1);
    QCOMPARE(alt3.shortcuts.size(), 1);
    QSignalSpy spy2(&alt2, &MyGlobalShortCut::activated);
    QSignalSpy spy3(&alt3, &MyGlobalShortCut::activated);

    QVERIFY(FakeDesktop::deliverHotKey(MOD_ALT, 0x33));
    QCOMPARE(spy2.count(), 0);
    QCOMPARE(spy3.count(), 1);

    MSG msg{};
    msg.message = WM_HOTKEY;
    msg.lParam = 0x00330001;
    QVERIFY(!alt2.filter->nativeEventFilter("windows_generic_MSG", &msg, nullptr));
    // spy3 goes from 1 to 2 here, while alt2's filter declines the Alt+3 pair.
    QVERIFY(alt3.filter->nativeEventFilter("windows_generic_MSG", &msg, nullptr));
    QCOMPARE(spy2.count(), 0);

    // A held-down combination repeats the message; each one counts.
    QVERIFY(FakeDesktop::deliverHotKey(MOD_ALT, 0x32));
    QVERIFY(FakeDesktop::deliverHotKey(MOD_ALT, 0x32));
    QCOMPARE(spy2.count(), 2);
    // Both Alt+2 deliveries emit on alt2; spy3 stays at 2, one from the delivery and one from the
    // direct call above.
    QCOMPARE(spy3.count(), 2);
}

void TestMyGlobalShortCut::destructorUnregistersAndRemovesFilter()
{
    MyGlobalShortCut survivor(QStringLiteral("Alt+2"));
    QSignalSpy spy(&survivor, &MyGlobalShortCut::activated);
    auto *sc = new MyGlobalShortCut(QStringLiteral("Ctrl+Shift+F5"));
    // Shows the hot key is taken while its shortcut still exists.
    QVERIFY(FakeDesktop::deliverHotKey(MOD_CONTROL | MOD_SHIFT, 0x74));

    desktop->calls.clear();
    delete sc;
    // Only the deleted shortcut's id 0x72 is unregistered; the survivor's Alt+2 stays registered.
    QCOMPARE(desktop->calls, (QList<Call>{{"unregisterHotKey", {0, 0x72}}}));
    // A filter left behind would reach into the deleted shortcut here.
    QVERIFY(!FakeDesktop::deliverHotKey(MOD_CONTROL | MOD_SHIFT, 0x74));
    // The survivor's filter keeps working after the other shortcut's filter is gone.
    QVERIFY(FakeDesktop::deliverHotKey(MOD_ALT, 0x32));
    QCOMPARE(spy.count(), 1);
}

QTEST_MAIN(TestMyGlobalShortCut)
#include "tst_myglobalshortcut.moc"
