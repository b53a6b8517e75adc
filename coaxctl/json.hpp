// A small JSON writer for the tool's --json output: objects, arrays,
// strings (escaped), numbers, booleans and null, in insertion order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace coaxctl {

class Json {
public:
    Json& beginObject(const char* key = nullptr) { return open(key, '{'); }
    Json& endObject() { return close('}'); }
    Json& beginArray(const char* key = nullptr) { return open(key, '['); }
    Json& endArray() { return close(']'); }
    Json& field(const char* key, const std::string& value) {
        prefix(key);
        quote(value);
        return *this;
    }
    Json& field(const char* key, const char* value) { return field(key, std::string(value)); }
    Json& field(const char* key, bool value) {
        prefix(key);
        out_ += value ? "true" : "false";
        return *this;
    }
    Json& field(const char* key, std::int64_t value) {
        prefix(key);
        out_ += std::to_string(value);
        return *this;
    }
    Json& field(const char* key, int value) { return field(key, static_cast<std::int64_t>(value)); }
    Json& field(const char* key, unsigned value) { return field(key, static_cast<std::int64_t>(value)); }
    Json& field(const char* key, std::nullptr_t) {
        prefix(key);
        out_ += "null";
        return *this;
    }
    // A value the adapter did not give is null, so that every object of a
    // list has the same keys.
    Json& field(const char* key, const std::optional<unsigned>& value) {
        return value ? field(key, *value) : field(key, nullptr);
    }
    Json& textOrNull(const char* key, const std::string& value) {
        return value.empty() ? field(key, nullptr) : field(key, value);
    }
    const std::string& text() const { return out_; }

private:
    Json& open(const char* key, char bracket) {
        prefix(key);
        out_ += bracket;
        first_.push_back(true);
        return *this;
    }
    Json& close(char bracket) {
        out_ += bracket;
        first_.pop_back();
        return *this;
    }
    void prefix(const char* key) {
        if (!first_.empty()) {
            if (!first_.back()) out_ += ',';
            first_.back() = false;
        }
        if (key) {
            quote(key);
            out_ += ':';
        }
    }
    void quote(const std::string& s) {
        out_ += '"';
        for (unsigned char c : s) {
            if (c == '"' || c == '\\') {
                out_ += '\\';
                out_ += static_cast<char>(c);
            } else if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out_ += esc;
            } else {
                out_ += static_cast<char>(c);
            }
        }
        out_ += '"';
    }
    std::string out_;
    std::vector<bool> first_;
};

}  // namespace coaxctl
