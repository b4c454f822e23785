// Qt's own dialogs speak the app's language: the file picker Qt draws itself, with Qt's
// translations loaded as the app loads them at start-up.
#include "app/qt_translations.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

class TestQtTranslations final : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void filePickerSpeaksChinese();
};

void TestQtTranslations::filePickerSpeaksChinese() {
    QVERIFY(tamora::installQtTranslations());
    QFileDialog picker(nullptr, QStringLiteral("选择宠物照片"));
    picker.setOption(QFileDialog::DontUseNativeDialog);
    picker.setFileMode(QFileDialog::ExistingFiles);
    auto* buttons = picker.findChild<QDialogButtonBox*>();
    QVERIFY(buttons);
    QCOMPARE(buttons->button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
    QStringList labels;
    for (QLabel* label : picker.findChildren<QLabel*>()) labels << label->text();
    QVERIFY2(labels.contains(QStringLiteral("查找范围：")), qPrintable(labels.join(u'|')));
}

QTEST_MAIN(TestQtTranslations)
#include "test_qt_translations.moc"
