/*
 * Shows a picture beside a title, a sentence built from the task type and a hint. The labels have
 * fixed positions instead of a layout, and the picture is painted directly on the page background.
 * OnInitDialog prepares the font, the sentence and the picture once; paintEvent only stretches the
 * loaded picture to the current size.
 */
#include "wizard/pages/WizardWelcomePage.h"

#include <QLabel>
#include <QPainter>

#include "uikit/ControlIds.h"
#include "uikit/UiHelpers.h"
#include "uikit/UiResources.h"
#include "wizard/sheet/WizardImages.h"

namespace {

// Left edge of the texts and their tops, in pixels (the template's dialog units scaled).
constexpr int kTextLeft = 225;
constexpr int kTextWidth = 325;
// The tops leave room for the label heights in buildUi: the title ends at 55 + 52 = 107, above
// 115, and the sentence at 115 + 60 = 175, above 185. Change them together.
constexpr int kTitleTop = 55;
constexpr int kSentenceTop = 115;
constexpr int kDescriptionTop = 185;

}  // namespace

CWizardWelcomePage::CWizardWelcomePage(ITaskRecordSheet& sheet) : CWizardPage(kTemplateId, sheet) {}

QString CWizardWelcomePage::WelcomeSentence(const QString& typeName) {
    QString name = typeName;
    // An empty name has no first character to change, so it is passed over.
    if (!name.isEmpty())
        name[0] = name[0].toLower();
    return QStringLiteral("Create a new task to automatically ") + name +
           QStringLiteral(" on schedule.");
}

void CWizardWelcomePage::buildUi() {
    auto* title = MakeControl<QLabel>(this, kIdTitle);
    title->setGeometry(kTextLeft, kTitleTop, kTextWidth, 52);
    title->setWordWrap(true);
    title->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* sentence = MakeControl<QLabel>(this, kIdSentence);
    sentence->setGeometry(kTextLeft, kSentenceTop, kTextWidth, 60);
    sentence->setWordWrap(true);
    sentence->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    sentence->setProperty(kNoUiTextProperty, true);  // made from the task type
    auto* description = MakeControl<QLabel>(this, kIdDescription);
    description->setGeometry(kTextLeft, kDescriptionTop, kTextWidth, 60);
    description->setWordWrap(true);
    description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void CWizardWelcomePage::OnInitDialog() {
    CWizardPage::OnInitDialog();
    titleFont_ = QFont(QStringLiteral("Arial"));
    titleFont_.setPixelSize(20);
    titleFont_.setBold(true);
    titleFont_.setStyleHint(QFont::SansSerif);
    Control(kIdTitle)->setFont(titleFont_);
    if (!IsEditMode())
        typeName_ = Sheet().TaskTypeTitle();
    static_cast<QLabel*>(Control(kIdSentence))->setText(WelcomeSentence(typeName_));
    picture_ = QPixmap::fromImage(LoadUiImage(QString::fromLatin1(kWizardWelcomeImage)));
}

void CWizardWelcomePage::paintEvent(QPaintEvent* event) {
    CWizardPage::paintEvent(event);
    // If no picture was loaded, the page shows its texts alone.
    if (picture_.isNull())
        return;
    QPainter painter(this);
    // The picture fills the left third at full height: on a page 660 pixels wide it ends at 220,
    // just before the texts at 225.
    StretchDrawBitmap(painter, QRect(0, 0, width() / 3, height()), picture_, QRect());
}
