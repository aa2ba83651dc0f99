/*
 * Swaps a placeholder widget for a tab control and passes one connection into and out of its MySQL
 * page. CreateTab comes first, since it initialises the page; later calls replace the page's
 * working copy, check its controls or store them and copy the result out.
 */
#include "wizard/connections/MysqlOptionTab.h"

#include <QLayout>

#include "uikit/ControlIds.h"
#include "wizard/connections/OptionMySqlOdbcDlg.h"
#include "wizard/connections/OptionMysqlGeneralDlg.h"

CMysqlOptionTab::CMysqlOptionTab(QWidget* owner)
    : QTabWidget(owner),
      mysqlPage_(new COptionMysqlGeneralDlg(this)),
      odbcPage_(new COptionMySqlOdbcDlg(this)) {
    SetControlId(this, kControlId);
    setTabPosition(QTabWidget::North);
    setDocumentMode(false);
    mysqlPage_->hide();
    odbcPage_->hide();
    connect(mysqlPage_, &COptionMysqlGeneralDlg::settingChanged, this,
            &CMysqlOptionTab::connectionChanged);
}

bool CMysqlOptionTab::CreateTab(QWidget* placeholder, const CConnectionBlock& connection) {
    if (!placeholder || !placeholder->parentWidget())
        return false;
    QWidget* area = placeholder->parentWidget();
    if (parentWidget() != area)
        setParent(area);
    // replaceWidget hands over the placeholder's layout item, which must be deleted here. Null
    // means the layout does not hold the placeholder, so its geometry is taken instead.
    QLayoutItem* replaced =
        area->layout() ? area->layout()->replaceWidget(placeholder, this) : nullptr;
    if (replaced) {
        delete replaced;
    } else {
        setGeometry(placeholder->geometry());
    }
    placeholder->hide();

    // Set before EnsureInitialized, because the page's OnInitDialog loads its controls from this
    // copy.
    mysqlPage_->Connection() = connection;
    mysqlPage_->EnsureInitialized();
    addTab(mysqlPage_, mysqlPage_->windowTitle());
    // The ODBC page is no tab: index 1 never exists, so the MySQL page stays active.
    setCurrentIndex(connection.UseODBC == 1 ? 1 : 0);
    show();
    return true;
}

// The OK command makes the page store its controls, so it must precede the copy. With no tab added
// yet, currentIndex is -1 and UseODBC becomes 0.
void CMysqlOptionTab::SaveSettings(CConnectionBlock& out) {
    mysqlPage_->SendCommand(COptionMysqlGeneralDlg::kIdOkButton);
    out = mysqlPage_->Connection();
    out.UseODBC = currentIndex() < 0 ? 0 : currentIndex();
}

bool CMysqlOptionTab::ValidateActivePage(bool skipUserName) {
    const bool valid = mysqlPage_->ValidateSettings(skipUserName);
    if (valid)
        mysqlPage_->setFocus(Qt::OtherFocusReason);
    return valid;
}

void CMysqlOptionTab::LoadConnection(const CConnectionBlock& connection) {
    mysqlPage_->Connection() = connection;
    mysqlPage_->LoadControls();
}
