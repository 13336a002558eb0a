/*
 * Builds the two texts of an error: the display text, a fixed Chinese prefix plus detail, and the
 * debug form, a variant name around the payload. AppError picks prefix and name by kind and lets
 * IoError or JsonError word their own detail. Messages in debug forms pass through DebugQuote, so
 * quotes and line breaks inside them stay escaped.
 */
#include "error/app_error.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvane {
namespace {

const char* KindName(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::Io: return "Io";
    case AppError::Kind::CommandFailed: return "CommandFailed";
    case AppError::Kind::Json: return "Json";
    case AppError::Kind::Http: return "Http";
    case AppError::Kind::ApiError: return "ApiError";
    case AppError::Kind::NoDeviceFound: return "NoDeviceFound";
    case AppError::Kind::Config: return "Config";
    case AppError::Kind::Unsupported: return "Unsupported";
    case AppError::Kind::Timeout: return "Timeout";
  }
  return "Unknown";
}

// Each prefix that a detail follows ends in ": "; the one for NoDeviceFound is a complete text by
// itself.
const char* Prefix(AppError::Kind kind) {
  switch (kind) {
    case AppError::Kind::Io: return "IO 错误: ";
    case AppError::Kind::CommandFailed: return "命令执行失败: ";
    case AppError::Kind::Json: return "JSON 解析错误: ";
    case AppError::Kind::Http: return "HTTP 请求错误: ";
    case AppError::Kind::ApiError: return "API 返回错误: ";
    case AppError::Kind::NoDeviceFound: return "未找到设备";
    case AppError::Kind::Config: return "配置错误: ";
    case AppError::Kind::Unsupported: return "不支持的操作系统或功能: ";
    case AppError::Kind::Timeout: return "操作超时: ";
  }
  return "";
}

std::string ErrnoKind(int code) {
  switch (code) {
    case ENOENT: return "NotFound";
    case EACCES:
    case EPERM: return "PermissionDenied";
    case EEXIST: return "AlreadyExists";
    case EINTR: return "Interrupted";
    case EPIPE: return "BrokenPipe";
    case ETIMEDOUT: return "TimedOut";
    case ECONNREFUSED: return "ConnectionRefused";
    case ECONNRESET: return "ConnectionReset";
    case EINVAL: return "InvalidInput";
    case EAGAIN: return "WouldBlock";
    default: return "Other";
  }
}

}  // namespace

// Code 0 is reserved for "no system code": passing it here gives an error that prints without the
// "(os error N)" part.
IoError IoError::FromErrno(int code) { return {ErrnoKind(code), code, std::strerror(code)}; }

IoError IoError::Other(std::string kind, std::string message) { return {std::move(kind), 0, std::move(message)}; }

std::string IoError::Description() const {
  return code != 0 ? message + " (os error " + std::to_string(code) + ")" : message;
}

std::string IoError::Debug() const {
  if (code != 0) {
    return "Os { code: " + std::to_string(code) + ", kind: " + kind + ", message: " + DebugQuote(message) + " }";
  }
  return "Custom { kind: " + kind + ", error: " + DebugQuote(message) + " }";
}

std::string JsonError::Description() const {
  if (line == 0) return message;
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string JsonError::Debug() const {
  return "Error(" + DebugQuote(message) + ", line: " + std::to_string(line) + ", column: " + std::to_string(column) +
         ")";
}

const std::string& AppError::text() const {
  // Allocated once and never freed, so the returned reference stays valid even while statics are
  // destroyed at exit.
  static const std::string* empty = new std::string();
  const std::string* s = std::get_if<std::string>(&payload_);
  return s ? *s : *empty;
}

std::string AppError::Display() const {
  switch (kind_) {
    // io() and json() are not null in their cases: the converting constructors set kind and
    // payload together, and no factory uses Kind::Io or Kind::Json.
    case Kind::Io: return Prefix(kind_) + io()->Description();
    case Kind::Json: return Prefix(kind_) + json()->Description();
    case Kind::NoDeviceFound: return Prefix(kind_);
    default: return Prefix(kind_) + text();
  }
}

std::string AppError::Debug() const {
  switch (kind_) {
    case Kind::Io: return std::string("Io(") + io()->Debug() + ")";
    case Kind::Json: return std::string("Json(") + json()->Debug() + ")";
    // Handled apart from the default, which would print NoDeviceFound("").
    case Kind::NoDeviceFound: return KindName(kind_);
    default: return std::string(KindName(kind_)) + "(" + DebugQuote(text()) + ")";
  }
}

std::string DebugQuote(const std::string& text) {
  std::string out = "\"";
  // Read as unsigned: where plain char is signed, bytes from 0x80 up would be negative, pass the
  // `< 0x20` test and be escaped. This way UTF-8 text is copied unchanged.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"";
}

}  // namespace korvane
