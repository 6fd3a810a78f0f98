#include "FolderPicker.h"

#include <QFile>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "EditInfo.h"
#include "FileLists.h"
#include "GyBl.h"
#include "platform/Paths.h"

namespace kvlapp {

namespace {
// Choose, Cancel, the label of the typed path, what is said of a typed path that names no folder, and of a
// folder that cannot be listed.
constexpr int kPickerTexts = 22;
constexpr int kNoSuchFolder = 3;
constexpr int kNotListed = 4;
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

// The order of the system's file dialogs, the same in every locale: runs of digits by their numbers (a2
// before a10), letters without regard to case (d2 before D10); names equal so (a2 and A2, a2 and a02) by
// their characters.
bool NaturallyBefore(const QString& a, const QString& b)
{
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // The numbers without their leading zeros: the longer is the larger, else the first digit apart.
            qsizetype endA = i, endB = j;
            while (endA < a.size() && isDigit(a[endA]))
                ++endA;
            while (endB < b.size() && isDigit(b[endB]))
                ++endB;
            while (i < endA - 1 && a[i] == u'0')
                ++i;
            while (j < endB - 1 && b[j] == u'0')
                ++j;
            if (endA - i != endB - j)
                return endA - i < endB - j;
            for (; i < endA; ++i, ++j)
                if (a[i] != b[j])
                    return a[i] < b[j];
            continue;
        }
        const char16_t x = a[i].toCaseFolded().unicode(), y = b[j].toCaseFolded().unicode();
        if (x != y)
            return x < y;
        ++i;
        ++j;
    }
    if (i < a.size() || j < b.size())
        return i == a.size();
    return a < b;
}

// Puts the subfolders of an item's folder under it, once, in the order of the system's file dialogs: every
// folder whatever bytes its name holds, shown as the dialogs show names; hidden ones (a name beginning with
// '.') only when it is `keep`. False when the folder could not be listed (unreadable, or gone since its
// parent was).
bool ListSubfolders(QTreeWidgetItem* item, const std::string& keep = {})
{
    if (item->data(0, kListedRole).toBool())
        return true;
    item->setData(0, kListedRole, true);
    const std::string folder = PathOf(item);
    bool listed = false;
    std::vector<std::pair<QString, std::string>> subfolders;
    for (const platform::FoundFile& f : platform::FindFiles(folder, "*", &listed)) {
        if (f.name.front() == '.' && f.name != keep)
            continue;
        // A link to a folder is a way into it, as the folder itself.
        if (f.isDirectory || (!f.isRegularFile && IsFolder(f.fullPath)))
            subfolders.emplace_back(Shown(f.name), f.name);
    }
    std::sort(subfolders.begin(), subfolders.end(),
              [](const auto& a, const auto& b) { return NaturallyBefore(a.first, b.first); });
    for (const auto& [shown, name] : subfolders)
        item->addChild(FolderItem(Joined(folder, name), shown));
    item->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
    return listed;
}

// A path typed as a shell takes it: "~" and "~/..." from the home folder, "~user/..." from that user's.
std::string HomeExpanded(const std::string& path)
{
    if (path.empty() || path.front() != '~')
        return path;
    const size_t slash = std::min(path.find('/'), path.size());
    const std::string user = path.substr(1, slash - 1);
    const char* home = nullptr;
    if (user.empty())
        home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* entry = user.empty() ? getpwuid(getuid()) : getpwnam(user.c_str());
        home = entry ? entry->pw_dir : nullptr;
    }
    return home && *home ? home + path.substr(slash) : path;
}

// The line under the title: the selected folder's path, cut in its middle where the picker is narrower,
// whole in its tip. Its width follows the picker's, never the path's.
class PathLine : public QLabel {
public:
    explicit PathLine(QWidget* parent) : QLabel(parent)
    {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    void Show(const QString& path)
    {
        setText(path);
        setToolTip(path);
        update();
    }
    QSize sizeHint() const override { return {0, QLabel::sizeHint().height()}; }
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QRect room = contentsRect();
        painter.drawText(room, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                         fontMetrics().elidedText(text(), Qt::ElideMiddle, room.width()));
    }
};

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
    auto text = [&](int part) { return QString::fromStdString(gybl.PartOrBuiltIn(kPickerTexts, part)); };
    QDialog picker(owner);
    picker.setWindowTitle(title);
    auto* layout = new QVBoxLayout(&picker);
    layout->addWidget(new QLabel(title, &picker));
    // The status line: the path of the folder selected, one line whatever its name holds.
    auto* status = new PathLine(&picker);
    status->setObjectName(QStringLiteral("status"));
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

    // A folder that cannot be listed is said, as a typed path that names none is.
    QObject::connect(tree, &QTreeWidget::itemExpanded, [&picker, &gybl, title, text](QTreeWidgetItem* item) {
        if (ListSubfolders(item))
            return;
        const QString said = text(kNotListed).arg(Shown(PathOf(item)));
        // Not within the tree's own handling of the click.
        QTimer::singleShot(0, &picker, [&picker, &gybl, title, said] { dialogparts::Warn(&picker, gybl, title, said); });
    });
    auto enableChoose = [=] {
        choose->setEnabled(!tree->selectedItems().isEmpty() || !typed->text().isEmpty());
    };
    QObject::connect(tree, &QTreeWidget::itemSelectionChanged, [=] {
        const QList<QTreeWidgetItem*> selected = tree->selectedItems();
        status->Show(selected.isEmpty() ? QString() : Shown(PathOf(selected.first())));
        enableChoose();
    });
    QObject::connect(typed, &QLineEdit::textChanged, enableChoose);

    // The start folder selected, its folders open down to it (the root itself too); a start folder that is
    // missing opens with no selection.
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
    if (at && !g_startFolder.empty()) {
        tree->setCurrentItem(at);
        tree->scrollToItem(at);
    } else {
        root->setExpanded(true);
    }
    enableChoose();
    tree->setFocus();
    // Its size within the screen it opens on, whatever the paths shown.
    picker.resize(dialogparts::WithinScreen(owner, QSize(460, 520)).expandedTo(picker.minimumSizeHint()));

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
        const std::string asTyped = QFile::encodeName(typed->text()).toStdString();
        const std::string path = HomeExpanded(asTyped);
        const std::string from = path.front() == '/' || selected.isEmpty() ? "" : PathOf(selected.first());
        const std::string absolute = PathOf(PartsOf(from.empty() ? path : Joined(from, path)));
        if (!IsFolder(absolute)) {
            dialogparts::Warn(&picker, gybl, title, text(kNoSuchFolder).arg(Shown(asTyped)));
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
