// The folder picker of the main dialog: the file system's folders as a tree from its root, the start folder
// selected, the selected folder's path under the title, and a line to type a path into.
#pragma once

#include <QString>
#include <string>

class QWidget;

namespace kvlapp {

class CGyBl;

// The start folder is kept program-wide while the picker runs.
class CWzdDirDlg {
public:
    virtual ~CWzdDirDlg() = default;
    // The chosen folder's path, byte for byte (a folder's name need not be text); empty when the user
    // cancels. Its buttons and messages are in the chosen language.
    static std::string GetFolder(QWidget* owner, const CGyBl& gybl, const std::string& startFolder,
                                 const QString& title);
};

} // namespace kvlapp
