/*
 * Shows the categories as a list of icons in which the current one is marked by swapping its
 * image, not by a list selection. images_ holds each item's image index and icons_ the strip those
 * indexes point into. A click passes through OnItemClicked to SelectCategory, which changes the
 * icon, tells the task list and scrolls. The group bar wraps this pane and adds a button that
 * serves only as a title.
 */
#include "app/panes/TaskCategoriesDlg.h"

#include <QApplication>
#include <QListWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/IconStrips.h"
#include "app/panes/TaskListDlg.h"
#include "app/panes/TaskListModel.h"
#include "uikit/ControlIds.h"

namespace {
// Our own 48 x 48 drawings: categories 0 to 7, then the same highlighted.
constexpr char kCategoryIcons[] = ":/brisklyn/images/task-categories.svg";
constexpr int kListLeft = 10;
}  // namespace

CTaskCategoriesDlg::CTaskCategoriesDlg(QWidget* parent) : CMainWndDialog(kTemplateId, parent) {
    // Initialising in the constructor makes the list and the caption available at once;
    // CTaskGroupBar reads the caption right after creating the pane.
    EnsureInitialized();
}

void CTaskCategoriesDlg::buildUi() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(kListLeft, 0, 0, 0);
    list_ = MakeControl<QListWidget>(this, kIdCategoryList);
    // Icon mode by itself would flow from left to right and let the user drag the items about, so
    // flow and movement are set explicitly below.
    list_->setViewMode(QListView::IconMode);
    list_->setFlow(QListView::TopToBottom);
    list_->setWrapping(false);
    list_->setMovement(QListView::Static);
    list_->setResizeMode(QListView::Adjust);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
    list_->setFocusPolicy(Qt::NoFocus);
    list_->setIconSize(QSize(kIconSide, kIconSide));
    list_->setSpacing(6);
    list_->setWordWrap(true);
    list_->setFrameShape(QFrame::NoFrame);
    layout->addWidget(list_);
}

void CTaskCategoriesDlg::OnInitDialog() {
    CMainWndDialog::OnInitDialog();  // the interface strings fill the list
    // An interface-string file without the names: the list is made all the same.
    for (int category = list_->count(); category < kCategoryCount; ++category)
        list_->addItem(CategoryTitle(category));
    icons_ = LoadIconStrip(QString::fromLatin1(kCategoryIcons), {kIconSide});
    images_.clear();
    for (int i = 0; i < list_->count(); ++i) {
        images_.append(i);
        if (i < icons_.size())
            list_->item(i)->setIcon(icons_[i]);
        list_->item(i)->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
    }
    // This must come after the loop, because SetCurrentIcon writes into images_, which the loop
    // fills.
    SetCurrentIcon(kCategoryAllActive);
    OnThemeChanged();
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { OnItemClicked(list_->row(item)); });
}

int CTaskCategoriesDlg::ItemImage(int category) const {
    return category >= 0 && category < images_.size() ? images_[category] : -1;
}

void CTaskCategoriesDlg::SetCurrentIcon(int category) {
    if (category == currentCategory_ || category < 0 || category >= list_->count())
        return;
    auto setImage = [this](int item, int image) {
        // The index is recorded even when the strip has no such image; the item then keeps the
        // icon it had.
        images_[item] = image;
        if (image < icons_.size())
            list_->item(item)->setIcon(icons_[image]);
    };
    if (currentCategory_ >= 0)
        setImage(currentCategory_, currentCategory_);
    // With eight items, category 2 gets image 10, after the former category has got its own image
    // back.
    setImage(category, category + list_->count());
    currentCategory_ = category;
}

void CTaskCategoriesDlg::SelectCategory(int category) {
    SetCurrentIcon(category);
    // The task list is told even when the icon was already right, so a click on the marked
    // category shows it again.
    if (taskList_ != nullptr)
        taskList_->ShowCategory(category);
    if (QListWidgetItem* item = list_->item(category))
        list_->scrollToItem(item, QAbstractItemView::EnsureVisible);
}

void CTaskCategoriesDlg::OnItemClicked(int index) {
    if (index < 0)
        return;
    // The icon alone marks the category: no item stays selected or current.
    list_->clearSelection();
    list_->setCurrentRow(-1, QItemSelectionModel::Clear);
    SelectCategory(index);
}

void CTaskCategoriesDlg::OnThemeChanged() {
    // The colour comes from the application's palette, because the list's own palette keeps the
    // colours set here through a change of theme.
    const QColor background = QApplication::palette().color(QPalette::Window);
    QPalette palette = list_->palette();
    palette.setColor(QPalette::Base, background);
    palette.setColor(QPalette::Window, background);
    list_->setPalette(palette);
}

CTaskGroupBar::CTaskGroupBar(QWidget* parent)
    : QWidget(parent),
      categories_(new CTaskCategoriesDlg(this)),
      pageButton_(new QToolButton(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(categories_, 1);
    // The bar's one page button, titled with the page's caption.
    pageButton_->setText(categories_->windowTitle());
    // value(0) gives an empty icon when the strip could not be loaded.
    pageButton_->setIcon(QIcon(LoadIconStrip(QString::fromLatin1(kCategoryIcons), {16}).value(0)));
    pageButton_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    pageButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    pageButton_->setCheckable(true);
    pageButton_->setChecked(true);
    // Checked but disabled: with a single page there is nothing to switch to, and a click must not
    // uncheck the button.
    pageButton_->setEnabled(false);
    layout->addWidget(pageButton_);
}
