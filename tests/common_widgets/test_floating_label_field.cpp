// The text field with a floating label: where the label sits for each focus and text state, the
// hint only under a floated label, and the field as assistive technology sees and types into it.
#include "features/common_widgets/widgets/floating_label_field.h"

#include <QAccessible>
#include <QAccessibleEditableTextInterface>
#include <QVBoxLayout>
#include <QtTest>

using namespace tamora;

namespace {
// A window with the field and a second field to move focus to.
struct Form {
    QWidget window;
    FloatingLabelField* field;
    QLineEdit* other;

    Form() {
        auto* layout = new QVBoxLayout(&window);
        field = new FloatingLabelField(QStringLiteral("账号"), &window);
        field->setHint(QStringLiteral("用户名 / 邮箱 / 手机号"));
        other = new QLineEdit(&window);
        layout->addWidget(field);
        layout->addWidget(other);
        window.resize(360, 160);
        window.show();
        window.activateWindow();
    }
};
} // namespace

class TestFloatingLabelField final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void labelPlace_data();
    void labelPlace();
    void assistiveTechnologyNamesAndTypes();
};

void TestFloatingLabelField::labelPlace_data() {
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("floats");
    QTest::addColumn<QString>("placeholder");
    QTest::newRow("empty, not focused: rests inside, no hint") << false << "" << false << "";
    QTest::newRow("empty, focused: up, with the hint") << true << "" << true << "用户名 / 邮箱 / 手机号";
    QTest::newRow("filled, not focused: stays up") << false << "mia" << true << "用户名 / 邮箱 / 手机号";
    QTest::newRow("filled, focused") << true << "mia" << true << "用户名 / 邮箱 / 手机号";
}

void TestFloatingLabelField::labelPlace() {
    QFETCH(bool, focused);
    QFETCH(QString, text);
    QFETCH(bool, floats);
    QFETCH(QString, placeholder);
    Form form;
    QVERIFY(QTest::qWaitForWindowActive(&form.window));
    const QRectF resting = form.field->labelRect();
    QCOMPARE(form.field->labelProgress(), 0.0);

    form.other->setFocus();
    if (focused) form.field->setFocus();
    form.field->setText(text);

    QCOMPARE(form.field->labelFloats(), floats);
    QCOMPARE(form.field->placeholderText(), placeholder);
    QTRY_COMPARE(form.field->labelProgress(), floats ? 1.0 : 0.0);
    const QRectF now = form.field->labelRect();
    if (floats) {
        // Up at the top edge and smaller, clear of the text line below it.
        QVERIFY2(now.top() < 10, qPrintable(QString::number(now.top())));
        QVERIFY(now.height() < resting.height());
        QVERIFY(now.bottom() <= form.field->height() / 2.0);
    } else {
        QCOMPARE(now, resting);
        QVERIFY(std::abs(now.center().y() - form.field->height() / 2.0) < 2);
    }
    // Leaving an empty field puts the label back down.
    form.field->clear();
    form.other->setFocus();
    QTRY_COMPARE(form.field->labelProgress(), 0.0);
    QCOMPARE(form.field->placeholderText(), QString());
}

void TestFloatingLabelField::assistiveTechnologyNamesAndTypes() {
    Form form;
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(form.field);
    QVERIFY(a11y);
    QCOMPARE(a11y->role(), QAccessible::EditableText);
    QCOMPARE(a11y->text(QAccessible::Name), QString("账号"));
    QAccessibleEditableTextInterface* editable = a11y->editableTextInterface();
    QVERIFY(editable);
    editable->insertText(0, QStringLiteral("mia"));
    QCOMPARE(form.field->text(), QString("mia"));
    // Text typed that way floats the label as typing on the keyboard does.
    QVERIFY(form.field->labelFloats());
    QTRY_COMPARE(form.field->labelProgress(), 1.0);
    editable->replaceText(0, 3, QStringLiteral("tamora"));
    QCOMPARE(form.field->text(), QString("tamora"));
}

QTEST_MAIN(TestFloatingLabelField)
#include "test_floating_label_field.moc"
