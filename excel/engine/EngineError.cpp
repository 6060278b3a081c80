#include "excel/engine/EngineError.h"

namespace vostrel::engine {

std::string_view engineErrorMessage(EngineErrc code) {
    switch (code) {
    case EngineErrc::FileNotFound:
        return "文件不存在";
    case EngineErrc::NotReadable:
        return "文件无法读取";
    case EngineErrc::IsDirectory:
        return "这是一个文件夹，不是文件";
    case EngineErrc::NotSpreadsheet:
        return "不是EXCEL文件";
    case EngineErrc::UnsupportedFormat:
        return "不支持的文件格式";
    case EngineErrc::Encrypted:
        return "文件已加密";
    case EngineErrc::Corrupt:
        return "文件已损坏";
    case EngineErrc::TooLarge:
        return "文件过大";
    case EngineErrc::FolderMissing:
        return "目标文件夹不存在";
    case EngineErrc::PermissionDenied:
        return "没有写入权限";
    case EngineErrc::DiskFull:
        return "磁盘空间不足";
    case EngineErrc::NameTooLong:
        return "文件名太长";
    case EngineErrc::RowLimit:
        return "行数超出文件格式的上限";
    case EngineErrc::ColumnLimit:
        return "列数超出文件格式的上限";
    case EngineErrc::TextTooLong:
        return "单元格文本超过32767个字符";
    case EngineErrc::InvalidText:
        return "单元格文本不是有效的UTF-8编码";
    case EngineErrc::WriteFailed:
        return "写入文件失败";
    case EngineErrc::Cancelled:
        return "保存已取消";
    case EngineErrc::InvalidSheetName:
        return "工作表名称无效";
    }
    return "未知错误";
}

namespace {
std::string composeMessage(EngineErrc code, const std::string& detail) {
    std::string message(engineErrorMessage(code));
    if (!detail.empty()) {
        message += "：";
        message += detail;
    }
    return message;
}
} // namespace

EngineError::EngineError(EngineErrc code, std::string detail)
    : std::runtime_error(composeMessage(code, detail)), code_(code), detail_(std::move(detail)) {}

} // namespace vostrel::engine
