/*
 * Gives CItemInfo's reads a fallback instead of a failure. Sub-item texts live in a vector that
 * reads as an empty string past its end and grows on write. Editors, choices, colours and images
 * sit in per-column maps whose absent entries return a "none" value.
 */
#include "supergrid/ItemInfo.h"

namespace SuperGrid {

namespace {
// A shared empty string, so GetSubItem can return a reference even for a missing entry.
const std::string kEmpty;

template <typename Map, typename Value> Value Lookup(const Map& map, int key, Value none)
{
    const auto it = map.find(key);
    return it == map.end() ? none : it->second;
}
} // namespace

const std::string& CItemInfo::GetSubItem(int k) const
{
    return k >= 0 && k < static_cast<int>(subItems.size()) ? subItems[k] : kEmpty;
}

void CItemInfo::SetSubItemText(int k, std::string text)
{
    if (k < 0)
        return;
    // Entries between the old end and k become empty: with 1 entry and k = 3 the vector grows to
    // 4, and entries 1 and 2 are empty.
    if (k >= static_cast<int>(subItems.size()))
        subItems.resize(k + 1);
    subItems[k] = std::move(text);
}

bool CItemInfo::GetControlType(int sub, CONTROLTYPE& type) const
{
    const auto it = controlTypes.find(sub);
    // On false, type is left as the caller had it.
    if (it == controlTypes.end())
        return false;
    type = it->second;
    return true;
}

const std::vector<std::string>* CItemInfo::GetListData(int sub) const
{
    const auto it = dropDowns.find(sub);
    return it == dropDowns.end() ? nullptr : &it->second;
}

Colour CItemInfo::GetCellColor(int sub) const
{
    return Lookup(cellColours, sub, kNoColour);
}

int CItemInfo::GetSubItemImage(int sub) const
{
    return Lookup(subItemImages, sub, -1);
}

} // namespace SuperGrid
