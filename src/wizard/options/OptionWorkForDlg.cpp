/*
 * Lets the user choose between data for the current user (0) and for all users (1), and tells them
 * to restart when the choice has changed. OnInitDialog remembers the opening value and binds
 * WorkForUser to the radio group; OnOK stores the controls and compares the two. CurrentLoginName
 * supplies the name shown beside the first choice.
 */
#include "wizard/options/OptionWorkForDlg.h"

#include <pwd.h>
#include <unistd.h>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

#include <vector>

#include "uikit/UiServices.h"

QString CurrentLoginName() {
    QString name;
    struct passwd entry {};
    struct passwd* found = nullptr;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf returns -1 when the system states no limit; 16384 bytes are used then.
    std::vector<char> buffer(size > 0 ? size_t(size) : 16384);
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested. The
    // name points into buffer and is copied before that goes away.
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name) {
        name = QString::fromLocal8Bit(found->pw_name);
    } else {
        name = qEnvironmentVariable("USER");
    }
    // At most 200 characters, never cut inside a character.
    if (name.size() > 200) {
        // Lengths are UTF-16 units. If unit 199 is the first half of a surrogate pair, the cut
        // moves from 200 to 199 and drops the whole character.
        qsizetype cut = 200;
        if (name[cut - 1].isHighSurrogate())
            --cut;
        name.truncate(cut);
    }
    return name;
}

COptionWorkForDlg::COptionWorkForDlg(QWidget* parent) : COptionDialog(kTemplateId, parent) {
    setWindowTitle(QStringLiteral("Work For Options"));
}

void COptionWorkForDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(MakeRadio(this, kIdOnlyForMe, QStringLiteral("Only for me")));
    layout->addWidget(
        MakeRadio(this, kIdAllUsers, QStringLiteral("Anyone who uses this computer (all users)")));
    layout->addWidget(
        MakeLabel(this, kIdRestartHint,
                  QStringLiteral("The change takes effect when the program starts again.")));
    layout->addStretch(1);
    layout->addLayout(MakeButtonRow(true));
}

void COptionWorkForDlg::OnInitDialog() {
    COptionDialog::OnInitDialog();
    static_cast<QRadioButton*>(Control(kIdOnlyForMe))
        ->setText(QStringLiteral("Only for me (") + CurrentLoginName() + u')');
    // Reset leaves this value alone, so going from 0 to 1 and back to 0 brings no notice.
    valueAtOpening_ = WorkForUser;
    DeclareRadioGroup({kIdOnlyForMe, kIdAllUsers});
    BindValue(kIdOnlyForMe, &WorkForUser);
    SetExclusiveGroup({kIdOnlyForMe, kIdAllUsers});
}

void COptionWorkForDlg::OnOK() {
    // Needed before the comparison: without it WorkForUser would not yet hold the radio button
    // just picked.
    StoreBoundValues();
    if (WorkForUser != valueAtOpening_) {
        AppMessageBox(this,
                      QStringLiteral("You have already changed the Work For options.\n\n"
                                     "Please close the application and restart up it."),
                      kMbOk | kMbIconInformation);
    }
    COptionDialog::OnOK();
}

void COptionWorkForDlg::OnCommand(int id) {
    if (id == kIdReset) {
        WorkForUser = 0;
        BindValue(kIdOnlyForMe, &WorkForUser);
        return;
    }
    COptionDialog::OnCommand(id);
}
