// What the input and output lists offer: file patterns by file type, and file names resolved in a folder
// without regard to case (the lists show names in upper case).
#pragma once

#include <string>
#include <vector>

namespace kvlapp {

// The patterns searched for a file-type index; comboText is the text of the selected entry.
std::vector<std::string> InputPatterns(int fileTypeIndex, const std::string& comboText);
// Observation files of the output list.
std::vector<std::string> OutputPatterns();

// folder/name with the name as the folder spells it: an exact match first, else the first entry whose
// name equals it without regard to case, else name as given.
std::string ResolveInFolder(const std::string& folder, const std::string& name);

// The name in upper case (ASCII letters).
std::string UpperName(const std::string& name);

} // namespace kvlapp
