#include "GyBl.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <algorithm>
#include <cstdlib>
#include <strings.h>

#include "platform/Ini.h"
#include "platform/Paths.h"

namespace kvlapp {

namespace {
// The built-in string table: parts separated by newlines.
const char* const kTable[CGyBl::kStringCount + 1] = {
    "",
    "选择文件\n个\n",
    "数据输出\n转换完毕\n",
    "文件名\n测站名\n天线高\n量取的天线高\n量取方式\n天线类型\n版本\n机号\n 路径\n天线",
    "天线相位中心高\n天线斜高\n天线垂直高\n测高片\n仪器底部\n天线参考点(ARP)\n",
    "请更换64位处理系统",
    "文件需要密码",
    "文件密码错误",
    "全部覆盖\n从不覆盖\n提示覆盖",
    "分卫星系统(RNX)\n全卫星系统(RNX)\n导航文件(O,N,G,L,C)\n莱卡文件(O,N,G,L,F)\n导航文件(O,N,G,L,R)"
    "\n混合导航"
    "文件(O,P)",
    "文件名\n星期类型\n星期数\n",
    "输入星期数\n1013或星历星期数\n本地时间星期数",
    "%1：输出文件夹中已有它的%2个RINEX文件，是否覆盖？\n%1 "
    "未转换，它的RINEX文件已存在并保留：%2\n是\n否\n全部是\n全部否\n"
    "%1：输出文件夹中已有它的1个RINEX文件，是否覆盖？",
    "%1 已转换：%2\n%1 转换失败：%2\n已转换 %1 个，跳过 %2 个，失败 %3 个\n"
    "测站 %2 的 %1 个历元未写入：一个观测文件只含一个测站（%3）\n"
    "文件旁保存的星期数（%1 的 [RtcmWeek]）未使用：%2 数据自带日期\n"
    "文件旁保存的 Week=%2（%1 的 [RtcmWeek]）未使用：Mode=1 时以数据自身的星期数确定日期\n"
    "%1 段数据的时间回退不足 300 秒且无自身日期可区分：其历元已与相同时刻的历元合并",
    "选择目标目录",
    "无法为%1保存今天的星期数，未转换任何文件。",
    "选择输入目录",
    // A week after this week, as the week dialog marks its row and a failed conversion's line ends: the
    // reading library's words in the chosen language.
    "为文件给定的星期数（%1）晚于本周（%2），不可能是数据的星期数\n%1；未转换任何文件",
    // The refusals of typed values, then of changes that cannot be stored, then what the dialogs say of the
    // files and folders they cannot take; the first two parts are no longer used and stay empty.
    "\n"
    "\n"
    "%1：请输入%2到%3之间的米数（小数点或逗号均可）。\n"
    "%1：请输入%2到%3之间的整数。\n"
    "%1：RINEX文件头只能容纳可打印的ASCII字符（空格到~），不能容纳：%2\n"
    "%1：RINEX文件头此处最多容纳%2个字符。\n"
    "机构\n"
    "高度角\n"
    "%1：修改无法保存在文件旁；文件保持原样。\n"
    "已保存在文件旁：%1。取消不会撤销这些修改。\n"
    "%1：修改无法保存在文件旁；文件保持原样：%2\n"
    "%1 未列入文件头编辑：%2\n"
    "文件旁保存的记录\n"
    "被拒绝：%1\n"
    "%1：无法打开或列出该文件夹；列表保持原样。\n"
    "路径长于文件头记录所能容纳的%1字节\n"
    "设置文件中的%1=%2不是%3到%4之间的整数：改用%5。\n"
    "确定",
    // The reasons of failed conversions, by result code from -1 on; the last for any other code.
    "读取库没有实例\n"
    "文件不存在、不是普通文件或无法读取\n"
    "文件为空\n"
    "文件中没有已知的原始数据格式\n"
    "没有可写的观测值或星历\n"
    "输出文件夹不存在或不可写\n"
    "写RINEX文件失败\n"
    "解码核心没有RINEX写入器\n"
    "参数被拒绝\n"
    "没有读到任何数据\n"
    "RINEX文件将替换原始文件；请重命名原始文件\n"
    "文件已加密，需要密码\n"
    "密码无法恢复文件的加密帧\n"
    "输出文件保存的是另一个原始文件的转换结果\n"
    "读到的历元无法保存到临时文件\n"
    "它的RINEX文件已存在并保留\n"
    "输出文件无法读取\n"
    "解码核心或其插件无法加载\n"
    "无法获得内存\n"
    "文件在读取期间被更改；未写入任何文件\n"
    "文件旁保存的文件头修改无法读取；未写入任何文件\n"
    "读取库报告%1",
    "1 小时\n2 小时\n4 小时\n8 小时\n24 小时",
    "Rinex 2.10\n扩展 Rinex 2.11\nRinex 2.11\nRinex 3.02\nRinex 3.03\nRinex 3.04",
    // The folder picker's buttons, the label of the path typed, a typed path that names no folder, and a
    // folder that cannot be listed.
    "选择\n取消\n文件夹：\n%1：没有这个文件夹。\n%1：无法打开或列出该文件夹。",
    // A settings file passed over, and the reasons the reader gives of its own.
    "设置文件 %1 无法读取（%2）：使用默认设置\n"
    "它是FIFO，不是普通文件\n"
    "它是套接字，不是普通文件\n"
    "它是设备，不是普通文件\n"
    "它是文件夹，不是普通文件\n"
    "它不是普通文件\n"
    "它超过%1字节\n"
    "它将有%1字节，超过读取时的%2字节\n"
    "设置文件第%1行未使用：%2已在其前第%3行给出。\n"
    "设置文件中的Agency=%1未使用：%2 改用%3。\n"
    "设置无法保存到%1（%2）：文件保持原样。",
};
constexpr size_t kValueBuffer = 1000;
const char* const kChinese = "Chinese";

std::string IdsKey(int id)
{
    return "IDS_" + std::to_string(id);
}

// Control texts that are never written to a language file.
bool KeptOutOfLanguageFile(const std::string& text)
{
    return text.empty() || text == "0" || text == "Static" || text == "静态" || text == ".";
}

bool SameLetters(const std::string& a, const std::string& b)
{
    return strcasecmp(a.c_str(), b.c_str()) == 0;
}
} // namespace

std::string CGyBl::TableString(int id)
{
    return id >= 1 && id <= kStringCount ? kTable[id] : "";
}

std::string CGyBl::TablePart(int id, int part)
{
    std::string text = TableString(id);
    for (int i = 0; i < part; ++i) {
        const size_t nl = text.find('\n');
        if (nl == std::string::npos)
            return "";
        text = text.substr(nl + 1);
    }
    return text.substr(0, text.find('\n'));
}

std::string CGyBl::LanguageFilePath() const
{
    // The file as it is spelled in the folder: one listed from "l_rinex_Deutsch.ini" is read and written
    // there, not beside it under the composed name (which would leave its texts unread).
    const std::string composed = "L_RINEX_" + languageName + ".INI";
    const std::vector<platform::FoundFile> files = platform::FindFiles(programFolder, "L_RINEX_*.INI");
    for (bool exact : {true, false})
        for (const platform::FoundFile& f : files)
            if (!f.isDirectory && (exact ? f.name == composed : SameLetters(f.name, composed)))
                return programFolder + f.name;
    return programFolder + composed;
}

void CGyBl::StoreParts(int id, const std::string& text, const std::string& separator)
{
    // Parts 0 to 38 as found; the 40th part is everything after the 39th separator.
    size_t start = 0;
    int n = 0;
    for (; n < kPartsPerString - 1; ++n) {
        const size_t at = text.find(separator, start);
        if (at == std::string::npos)
            break;
        texts[id * kPartsPerString + n] = text.substr(start, at - start);
        start = at + separator.size();
    }
    texts[id * kPartsPerString + n] = text.substr(start);
}

void CGyBl::LoadTableString(int id, const std::string& languageFile)
{
    const std::string text = TableString(id);
    if (text.empty())
        return;
    StoreParts(id, text, "\n");
    std::string stored;
    for (char c : text) {
        if (c == '\n')
            stored += "\\n";
        else if (c != '\r')
            stored += c;
    }
    platform::WriteProfileString(languageFile, "IDS", IdsKey(id), stored);
}

void CGyBl::LoadLanguageString(int id)
{
    const std::string file = LanguageFilePath();
    if (languageName == kChinese) {
        LoadTableString(id, file);
        return;
    }
    const std::string value = platform::GetProfileString(file, "IDS", IdsKey(id), "", kValueBuffer);
    if (value.empty())
        LoadTableString(id, file);
    else
        StoreParts(id, value, "\\n");
}

void CGyBl::LoadStrings()
{
    for (int id = 1; id <= kStringCount; ++id)
        LoadLanguageString(id);
}

std::string CGyBl::GetStringPart(int id, int part) const
{
    const auto it = texts.find(id * kPartsPerString + part);
    return it == texts.end() ? std::string() : it->second;
}

std::string CGyBl::PartOrBuiltIn(int id, int part) const
{
    const std::string text = GetStringPart(id, part);
    return text.empty() ? TablePart(id, part) : text;
}

std::vector<std::string> ListLanguageFiles(const std::string& programFolder)
{
    std::vector<std::string> names;
    for (const platform::FoundFile& f : platform::FindFiles(programFolder, "L_RINEX_*.INI")) {
        const std::string name = f.name.substr(8, f.name.size() - 8 - 4);
        // Names that differ in case only are one language, in one file.
        if (!f.isDirectory && std::none_of(names.begin(), names.end(),
                                           [&](const std::string& n) { return SameLetters(n, name); }))
            names.push_back(name);
    }
    return names;
}

std::string ChooseLanguage(std::vector<std::string>& offered, const std::string& configured,
                           bool systemIsChinese)
{
    auto find = [&](const std::string& wanted) -> const std::string* {
        for (const std::string& name : offered)
            if (SameLetters(name, wanted))
                return &name;
        return nullptr;
    };
    // The built-in texts are always a choice, with or without a file of their own: a start in another
    // language writes no Chinese file, and the choice must not vanish at the next start.
    if (!find(kChinese))
        offered.push_back(kChinese);
    // The whole name must match: a prefix such as "E" must not pick (and then fill) another file. The
    // offered spelling is kept, since it names the file.
    if (!configured.empty())
        if (const std::string* name = find(configured))
            return *name;
    if (!systemIsChinese)
        if (const std::string* english = find("English"))
            return *english;
    return *find(kChinese);
}

bool SystemLanguageIsChinese()
{
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return std::string(value).rfind("zh", 0) == 0;
    }
    return false;
}

void SetControlId(QWidget* control, int id)
{
    control->setProperty("kvlControlId", id);
}

int ControlId(const QWidget* control)
{
    return control->property("kvlControlId").toInt();
}

QString ControlText(const QWidget* control)
{
    if (auto* b = qobject_cast<const QAbstractButton*>(control))
        return b->text();
    if (auto* l = qobject_cast<const QLabel*>(control))
        return l->text();
    if (auto* g = qobject_cast<const QGroupBox*>(control))
        return g->title();
    if (auto* e = qobject_cast<const QLineEdit*>(control))
        return e->text();
    // Other controls keep their window text as the title of the child window.
    return control->windowTitle();
}

void SetControlText(QWidget* control, const QString& text)
{
    if (auto* b = qobject_cast<QAbstractButton*>(control))
        b->setText(text);
    else if (auto* l = qobject_cast<QLabel*>(control))
        l->setText(text);
    else if (auto* g = qobject_cast<QGroupBox*>(control))
        g->setTitle(text);
    else if (auto* e = qobject_cast<QLineEdit*>(control))
        e->setText(text);
    else
        control->setWindowTitle(text);
    control->update();
}

void ApplyDialogTexts(CGyBl& gybl, QWidget* dialog, int dialogId)
{
    const std::string file = gybl.LanguageFilePath();
    const std::string section = "String" + std::to_string(dialogId);
    const std::string titleKey = "IDD" + std::to_string(dialogId) + "_Title";
    const bool readFirst = gybl.notChinese == 1;
    auto writeTitle = [&] {
        const std::string caption = dialog->windowTitle().toStdString();
        platform::WriteProfileString(file, section, titleKey, caption.empty() ? "1234" : caption);
    };
    if (!readFirst)
        writeTitle();
    else if (dialogId != 102) {
        const std::string title = platform::GetProfileString(file, section, titleKey, "", kValueBuffer);
        if (!title.empty())
            dialog->setWindowTitle(QString::fromStdString(title));
        else
            writeTitle();
    }
    for (QWidget* control : dialog->findChildren<QWidget*>()) {
        const int id = ControlId(control);
        if (id == 0)
            continue;
        const std::string key = "IDC" + std::to_string(dialogId) + "_" + std::to_string(id);
        if (readFirst) {
            const std::string text = platform::GetProfileString(file, section, key, "", kValueBuffer);
            if (!text.empty()) {
                SetControlText(control, QString::fromStdString(text));
                continue;
            }
        }
        const std::string current = ControlText(control).toStdString();
        if (!KeptOutOfLanguageFile(current))
            platform::WriteProfileString(file, section, key, current);
    }
}

} // namespace kvlapp
