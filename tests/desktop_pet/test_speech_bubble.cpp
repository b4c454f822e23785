// The speech bubble: its outline, pop-in and dismissal timing, text layout and clicks.
#include "features/desktop_pet/widgets/speech_bubble.h"

#include <QPainterPath>
#include <QtTest>

using namespace tamora;

class TestSpeechBubble final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void outlineOfTheSmallestBubble();
    void newTextReplaysPopInAndRestartsTheTimer();
    void hidingReversesThenRemoves();
    void hideAndShowWithin150MsStaysAndPopsAgain();
    void longTextEndsWithEllipsisOnTheThirdLine();
    void clickDismisses();
};

void TestSpeechBubble::outlineOfTheSmallestBubble() {
    const QPainterPath path = SpeechBubble::bubbleOutline(QSizeF(112, 40));
    // The points the outline passes through (each curve's end point, not its control points).
    QList<QPointF> points;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo() || e.isLineTo()) points << QPointF(e);
        if (e.isCurveTo()) points << QPointF(path.elementAt(i + 2));
    }
    // Corner radius 16 inset 1 px; the body's bottom edge is at y = 30; the tail leaves it at
    // x = 65 and returns at x = 47, with its rounded tip at x = 56 near the bottom (y = 40).
    const QList<QPointF> expected{{17, 1},  {95, 1},  {111, 17}, {111, 14}, {95, 30}, {65, 30}, {57, 39},
                                  {55, 39}, {47, 30}, {17, 30},  {1, 14},   {1, 17},  {17, 1}};
    QCOMPARE(points, expected);
    // The tip's curve bends through (56, 39.5), under its control point (56, 40).
    QCOMPARE(path.pointAtPercent(0.0), QPointF(17, 1));
    QCOMPARE(path.boundingRect().bottom(), 39.5);
    QVERIFY(path.contains(QPointF(56, 36)));   // inside the tail
    QVERIFY(!path.contains(QPointF(40, 36)));  // beside the tail, below the body
    QVERIFY(path.contains(QPointF(20, 29)));   // just above the body's bottom edge
    QVERIFY(!path.contains(QPointF(1.5, 1.5))); // the rounded corner is cut off
}

void TestSpeechBubble::newTextReplaysPopInAndRestartsTheTimer() {
    SpeechBubble bubble(nullptr, 400);
    QSignalSpy dismissed(&bubble, &SpeechBubble::dismissRequested);
    bubble.setBubble("主人，我很想你！", true);
    QVERIFY(bubble.rendered());
    QTest::qWait(150);
    QVERIFY(bubble.presence() > 0.5);
    bubble.setBubble("现在你在想谁呢？", true);
    QVERIFY(bubble.presence() < 0.5); // the pop-in starts again from nothing
    QTest::qWait(300); // 450 ms after the first text, 300 ms after the second
    QCOMPARE(dismissed.count(), 0);
    QTRY_COMPARE(dismissed.count(), 1);
    QVERIFY(bubble.rendered()); // it never hides itself
    // The same text again does not restart anything.
    bubble.setBubble("现在你在想谁呢？", true);
    QVERIFY(!bubble.dismissTimerActive());
}

void TestSpeechBubble::hidingReversesThenRemoves() {
    SpeechBubble bubble(nullptr, 5000);
    bubble.setBubble("再忙也陪陪我嘛！", true);
    QTest::qWait(100);
    const double before = bubble.presence();
    QVERIFY(before > 0 && before < 1);
    bubble.setBubble("再忙也陪陪我嘛！", false);
    QVERIFY(bubble.rendered());
    QVERIFY(!bubble.dismissTimerActive());
    QTRY_VERIFY(!bubble.rendered());
    QVERIFY(!bubble.isVisible());
    QCOMPARE(bubble.presence(), 0.0);
}

void TestSpeechBubble::hideAndShowWithin150MsStaysAndPopsAgain() {
    SpeechBubble bubble(nullptr, 5000);
    bubble.setBubble("和主人贴贴最幸福！", true);
    QTRY_COMPARE(bubble.presence(), 1.0);
    bubble.setBubble("和主人贴贴最幸福！", false);
    QTest::qWait(50);
    bubble.setBubble("和主人贴贴最幸福！", true);
    QVERIFY(bubble.rendered());
    QVERIFY(bubble.presence() < 0.5);
    QTest::qWait(200);
    QVERIFY(bubble.rendered());
    QTRY_COMPARE(bubble.presence(), 1.0);
    QVERIFY(bubble.dismissTimerActive());
}

void TestSpeechBubble::longTextEndsWithEllipsisOnTheThirdLine() {
    SpeechBubble bubble;
    bubble.setBubble("世界万般好，不及你一半好!", true);
    QCOMPARE(bubble.lines().size(), 1);
    QVERIFY(bubble.shapeRect().width() >= SpeechBubble::kMinWidth);

    const QString longText = QString("一刻都不想离开你身边，").repeated(8);
    bubble.setBubble(longText, true);
    QCOMPARE(bubble.lines().size(), 3);
    QVERIFY(bubble.lines().last().endsWith(QChar(0x2026)));
    QVERIFY(bubble.shapeRect().width() > 200 && bubble.shapeRect().width() <= SpeechBubble::kMaxWidth);
    auto* text = bubble.findChild<QWidget*>("speech_bubble_text");
    QVERIFY(text);
    QCOMPARE(text->property("text").toString(), bubble.lines().join('\n'));
    QCOMPARE(bubble.accessibleName(), QString("关闭对话气泡"));
    QCOMPARE(bubble.accessibleDescription(), longText);
    QCOMPARE(bubble.toolTip(), QString("点击关闭"));
}

void TestSpeechBubble::clickDismisses() {
    SpeechBubble bubble(nullptr, 5000);
    QSignalSpy dismissed(&bubble, &SpeechBubble::dismissRequested);
    bubble.setBubble("抓到你啦，不许偷偷忽略我", true);
    bubble.show();
    QTest::mouseClick(&bubble, Qt::LeftButton, {}, bubble.shapeRect().center().toPoint());
    QCOMPARE(dismissed.count(), 1);
    QVERIFY(!bubble.dismissTimerActive());
}

QTEST_MAIN(TestSpeechBubble)
#include "test_speech_bubble.moc"
