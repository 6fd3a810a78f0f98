#include "FolderPicker.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "FileLists.h"
#include "GyBl.h"
#include "platform/Paths.h"

namespace kvlapp {

namespace {
// Choose, Cancel, the label of the typed path, and what is said of a typed path that names no folder.
constexpr int kPickerTexts = 22;
// A folder item's path, byte for byte, and whether its subfolders are in the tree.
constexpr int kPathRole = Qt::UserRole;
constexpr int kListedRole = Qt::UserRole + 1;

// The folder the picker starts at, program-wide as the browser's callback reads it.
std::string g_startFolder;

std::string Joined(const std::string& folder, const std::string& name)
{
    return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

// The names of an absolute path's folders from the root, ".", ".." and doubled separators taken as
// written (links are not followed: the path shows as the user has it).
std::vector<std::string> PartsOf(const std::string& path)
{
    std::string absolute = path;
    if (absolute.empty() || absolute.front() != '/') {
        char buffer[4096];
        absolute = Joined(getcwd(buffer, sizeof buffer) ? buffer : "/", absolute);
    }
    std::vector<std::string> parts;
    for (size_t at = 0; at < absolute.size();) {
        const size_t slash = std::min(absolute.find('/', at), absolute.size());
        const std::string part = absolute.substr(at, slash - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = slash + 1;
    }
    return parts;
}

std::string PathOf(const std::vector<std::string>& parts)
{
    std::string path = "/";
    for (const std::string& part : parts)
        path = Joined(path, part);
    return path;
}

bool IsFolder(const std::string& path)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string PathOf(const QTreeWidgetItem* item)
{
    return item ? item->data(0, kPathRole).toByteArray().toStdString() : std::string();
}

QTreeWidgetItem* FolderItem(const std::string& path, const QString& text)
{
    auto* item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, kPathRole, QByteArray::fromStdString(path));
    item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
    return item;
}

// Puts the subfolders of an item's folder under it, once: every folder whatever bytes its name holds,
// shown as the dialogs show names; hidden ones (a name beginning with '.') only when it is `keep`.
void ListSubfolders(QTreeWidgetItem* item, const std::string& keep = {})
{
    if (item->data(0, kListedRole).toBool())
        return;
    item->setData(0, kListedRole, true);
    const std::string folder = PathOf(item);
    for (const platform::FoundFile& f : platform::FindFiles(folder, "*")) {
        if (f.name.front() == '.' && f.name != keep)
            continue;
        // A link to a folder is a way into it, as the folder itself.
        if (f.isDirectory || (!f.isRegularFile && IsFolder(f.fullPath)))
            item->addChild(FolderItem(Joined(folder, f.name), Shown(f.name)));
    }
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

QTreeWidgetItem* ChildAt(QTreeWidgetItem* item, const std::string& path)
{
    for (int i = 0; i < item->childCount(); ++i)
        if (PathOf(item->child(i)) == path)
            return item->child(i);
    return nullptr;
}
} // namespace

std::string CWzdDirDlg::GetFolder(QWidget* owner, const CGyBl& gybl, const std::string& startFolder,
                                  const QString& title)
{
    g_startFolder = startFolder;
    auto text = [&](int part) { return QString::fromStdString(gybl.GetStringPart(kPickerTexts, part)); };
    QDialog picker(owner);
    picker.setWindowTitle(title);
    picker.resize(460, 520);
    auto* layout = new QVBoxLayout(&picker);
    layout->addWidget(new QLabel(title, &picker));
    // The status line: the path of the folder selected, one line whatever its name holds.
    auto* status = new QLabel(&picker);
    status->setObjectName(QStringLiteral("status"));
    status->setTextFormat(Qt::PlainText);
    status->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status);
    auto* tree = new QTreeWidget(&picker);
    tree->setObjectName(QStringLiteral("folders"));
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    tree->header()->setStretchLastSection(false);
    layout->addWidget(tree, 1);
    auto* typedRow = new QHBoxLayout;
    auto* typed = new QLineEdit(&picker);
    typed->setObjectName(QStringLiteral("typed"));
    typedRow->addWidget(new QLabel(text(2), &picker));
    typedRow->addWidget(typed, 1);
    layout->addLayout(typedRow);
    auto* buttons = new QHBoxLayout;
    auto* choose = new QPushButton(text(0), &picker);
    auto* cancel = new QPushButton(text(1), &picker);
    choose->setDefault(true);
    buttons->addStretch(1);
    buttons->addWidget(choose);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);

    QObject::connect(tree, &QTreeWidget::itemExpanded, [](QTreeWidgetItem* item) { ListSubfolders(item); });
    auto enableChoose = [=] {
        choose->setEnabled(!tree->selectedItems().isEmpty() || !typed->text().isEmpty());
    };
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, [=] {
        const QList<QTreeWidgetItem*> selected = tree->selectedItems();
        status->setText(selected.isEmpty() ? QString() : Shown(PathOf(selected.first())));
        enableChoose();
    });
    QObject::connect(typed, &QLineEdit::textChanged, enableChoose);

    // The start folder selected, its folders open down to it; a start folder that is missing opens with no
    // selection.
    auto* root = FolderItem("/", QStringLiteral("/"));
    tree->addTopLevelItem(root);
    QTreeWidgetItem* at = root;
    const std::vector<std::string> parts =
        g_startFolder.empty() ? std::vector<std::string>() : PartsOf(g_startFolder);
    for (const std::string& part : parts) {
        ListSubfolders(at, part);
        at->setExpanded(true);
        at = ChildAt(at, Joined(PathOf(at), part));
        if (!at)
            break;
    }
    if (at && !parts.empty()) {
        tree->setCurrentItem(at);
        tree->scrollToItem(at);
    } else {
        root->setExpanded(true);
    }
    enableChoose();
    tree->setFocus();

    std::string chosen;
    QObject::connect(cancel, &QPushButton::clicked, &picker, &QDialog::reject);
    QObject::connect(choose, &QPushButton::clicked, [&] {
        const QList<QTreeWidgetItem*> selected = tree->selectedItems();
        if (typed->text().isEmpty()) {
            // The folder as it was listed, even when it is gone since: the caller says so.
            if (!selected.isEmpty()) {
                chosen = PathOf(selected.first());
                picker.accept();
            }
            return;
        }
        // A path typed: from the root, or from the folder selected.
        const std::string path = QFile::encodeName(typed->text()).toStdString();
        const std::string from = path.front() == '/' || selected.isEmpty() ? "" : PathOf(selected.first());
        const std::string absolute = PathOf(PartsOf(from.empty() ? path : Joined(from, path)));
        if (!IsFolder(absolute)) {
            QMessageBox::warning(&picker, title, text(3).arg(Shown(path)));
            return;
        }
        chosen = absolute;
        picker.accept();
    });
    if (picker.exec() != QDialog::Accepted)
        return {};
    return chosen;
}

} // namespace kvlapp
