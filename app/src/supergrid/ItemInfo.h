// The data of one tree-grid row: texts, per-cell editors, colours and images.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace SuperGrid {

// 0x00BBGGRR; kNoColour means none.
using Colour = uint32_t;
constexpr Colour kNoColour = 0xFFFFFFFF;

class CItemInfo {
public:
    enum CONTROLTYPE { edit = 0, combobox = 1 };

    const std::string& GetItemText() const { return itemText; }
    void SetItemText(std::string text) { itemText = std::move(text); }

    // Entry k is the text of column k + 1; reading beyond the end yields the empty string.
    const std::string& GetSubItem(int k) const;
    // Writing entry k grows the texts with empty strings as needed.
    void SetSubItemText(int k, std::string text);
    void AddSubItemText(std::string text) { subItems.push_back(std::move(text)); }
    int GetItemCount() const { return static_cast<int>(subItems.size()); }

    // False when the sub-item has no control type (it is edited with the plain edit box).
    bool GetControlType(int sub, CONTROLTYPE& type) const;
    void SetControlType(int sub, CONTROLTYPE type) { controlTypes[sub] = type; }
    // The choices of a drop-down cell, null when it has none.
    const std::vector<std::string>* GetListData(int sub) const;
    void SetListData(int sub, std::vector<std::string> choices) { dropDowns[sub] = std::move(choices); }

    Colour GetCellColor(int sub) const;
    void SetCellColor(int sub, Colour colour) { cellColours[sub] = colour; }
    int GetSubItemImage(int sub) const;
    void SetSubItemImage(int sub, int image) { subItemImages[sub] = image; }

    uint64_t userValue = 0; // the owner's; the grid never reads it
    std::map<int, CONTROLTYPE> controlTypes;
    std::map<int, Colour> cellColours;
    std::map<int, std::vector<std::string>> dropDowns;
    std::string itemText;
    std::vector<std::string> subItems;
    int32_t check = 0;
    int32_t image = -1;
    std::map<int, int> subItemImages;
    Colour rowColour = kNoColour;
};

} // namespace SuperGrid
