// How the history reads JSON: with simdjson's DOM parser. The browser build
// has no simdjson (Debian builds it for this machine only), so there a small
// stand-in for the part of that interface the history uses reads with
// nlohmann-json instead: slower, the same answers.
#pragma once

#ifndef __EMSCRIPTEN__
#include <simdjson.h>
#else

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace simdjson {

// The bytes a parse may read past a text's end.
constexpr size_t SIMDJSON_PADDING = 64;

// SUCCESS is zero and the enum is unscoped, so a code used as a condition is true exactly when
// something failed.
enum error_code { SUCCESS = 0, INCORRECT_TYPE, NO_SUCH_FIELD, TAPE_ERROR, IO_ERROR };

// Pairs an answer with its code. The value means something only while error is SUCCESS; otherwise
// it is just a default.
template <typename T> struct simdjson_result {
    T value{};
    error_code error = SUCCESS;
    // On failure out is left untouched, so a default the caller put there beforehand survives.
    error_code get(T& out) const {
        if (error == SUCCESS) {
            out = value;
        }
        return error;
    }
};

namespace dom {

class array;
class object;

class element {
  public:
    element() = default;
    explicit element(const nlohmann::json* value) : json(value) {}

    simdjson_result<int64_t> get_int64() const {
        // nlohmann-json counts unsigned numbers as integers too, and its parser stores
        // non-negative ones as unsigned. Those are left to the second test, so this branch takes
        // the negative ones. A number written as 2.0 is a float and passes neither test.
        if (json && json->is_number_integer() && !json->is_number_unsigned()) {
            return {json->get<int64_t>(), SUCCESS};
        }
        // The range check comes before the cast, which could otherwise turn a huge value negative:
        // 9223372036854775807 passes, 9223372036854775808 gives INCORRECT_TYPE.
        if (json && json->is_number_unsigned() &&
            json->get<uint64_t>() <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            return {static_cast<int64_t>(json->get<uint64_t>()), SUCCESS};
        }
        return {0, INCORRECT_TYPE};
    }
    // The view points into the parsed document and copies nothing, so it must not be kept past the
    // next parse.
    simdjson_result<std::string_view> get_string() const {
        if (json && json->is_string()) {
            return {std::string_view(json->get_ref<const std::string&>()), SUCCESS};
        }
        return {{}, INCORRECT_TYPE};
    }
    simdjson_result<bool> get_bool() const {
        if (json && json->is_boolean()) {
            return {json->get<bool>(), SUCCESS};
        }
        return {false, INCORRECT_TYPE};
    }
    // Only declared here, because array and object are still incomplete types; the bodies follow
    // once both are defined.
    simdjson_result<array> get_array() const;
    simdjson_result<object> get_object() const;

    // Not owned. Null in a default element, which every getter then answers with INCORRECT_TYPE.
    const nlohmann::json* json = nullptr;
};

// One field of an object as its fields are walked.
struct key_value_pair {
    std::string_view key;
    element value;
};

// Takes the address of the node inside the document, so the element stays good after the iterator
// has moved on.
inline element itemAt(nlohmann::json::const_iterator at) {
    return element(&*at);
}
// Only for iterators over an object: key() throws on an array's iterator.
inline key_value_pair fieldAt(nlohmann::json::const_iterator at) {
    return {std::string_view(at.key()), element(&at.value())};
}

// Walks the items of an array or the fields of an object, each as make gives it.
template <typename Item, Item (*make)(nlohmann::json::const_iterator)> class walk {
  public:
    walk() = default;
    explicit walk(nlohmann::json::const_iterator at) : position(at) {}
    Item operator*() const { return make(position); }
    walk& operator++() {
        ++position;
        return *this;
    }
    // Together with * and ++ this is all a range-based for needs. Both sides must come from the
    // same container, since nlohmann-json throws when iterators of different ones are compared.
    bool operator!=(const walk& other) const { return position != other.position; }

  private:
    nlohmann::json::const_iterator position;
};

class array {
  public:
    using iterator = walk<element, itemAt>;

    array() = default;
    explicit array(const nlohmann::json* value) : json(value) {}
    // Needs a non-null json, so walk or measure an array only after get_array gave SUCCESS.
    iterator begin() const { return iterator(json->cbegin()); }
    iterator end() const { return iterator(json->cend()); }
    size_t size() const { return json->size(); }

  private:
    const nlohmann::json* json = nullptr;
};

class object {
  public:
    using iterator = walk<key_value_pair, fieldAt>;

    object() = default;
    explicit object(const nlohmann::json* value) : json(value) {}
    simdjson_result<element> operator[](const char* key) const;
    iterator begin() const { return iterator(json->cbegin()); }
    iterator end() const { return iterator(json->cend()); }

  private:
    const nlohmann::json* json = nullptr;
};

inline simdjson_result<array> element::get_array() const {
    if (json && json->is_array()) {
        return {array(json), SUCCESS};
    }
    return {array(), INCORRECT_TYPE};
}

inline simdjson_result<object> element::get_object() const {
    if (json && json->is_object()) {
        return {object(json), SUCCESS};
    }
    return {object(), INCORRECT_TYPE};
}

} // namespace dom

// A field's result answers the element's questions, so that they chain.
template <> struct simdjson_result<dom::element> {
    // This specialisation has to stand after array and object are complete and before anything
    // needs the general template's body for an element. The earlier operator[] declaration merely
    // names the type, which is allowed.
    dom::element value{};
    error_code error = SUCCESS;
    error_code get(dom::element& out) const {
        if (error == SUCCESS) {
            out = value;
        }
        return error;
    }
    // The first error wins. For a missing field the getter has already run on an empty element and
    // answered INCORRECT_TYPE, but that is dropped and the caller sees NO_SUCH_FIELD.
    template <typename T> simdjson_result<T> passOn(simdjson_result<T> answer) const {
        return error == SUCCESS ? answer : simdjson_result<T>{T{}, error};
    }
    simdjson_result<int64_t> get_int64() const { return passOn(value.get_int64()); }
    simdjson_result<std::string_view> get_string() const { return passOn(value.get_string()); }
    simdjson_result<bool> get_bool() const { return passOn(value.get_bool()); }
    simdjson_result<dom::array> get_array() const { return passOn(value.get_array()); }
    simdjson_result<dom::object> get_object() const { return passOn(value.get_object()); }
};

inline simdjson_result<dom::element> dom::object::operator[](const char* key) const {
    const auto found = json->find(key);
    // A field that is present but holds a JSON null is found: it gives SUCCESS here, and the typed
    // getters then give INCORRECT_TYPE.
    if (found == json->end()) {
        return {element(), NO_SUCH_FIELD};
    }
    return {element(&*found), SUCCESS};
}

// Holds exactly the text's bytes and adds no padding, since the parser below reads only between
// the two pointers it is given.
class padded_string {
  public:
    padded_string() = default;
    padded_string(const char* data, size_t size) : text(data, size) {}
    const char* data() const { return text.data(); }
    size_t size() const { return text.size(); }
    static simdjson_result<padded_string> load(std::string_view path) {
        // Binary mode keeps the bytes as they are on disk, without line-ending translation.
        std::ifstream in{std::string(path), std::ios::binary};
        if (!in) {
            return {{}, IO_ERROR};
        }
        padded_string loaded;
        loaded.text.assign(std::istreambuf_iterator<char>(in), {});
        return {loaded, in.bad() ? IO_ERROR : SUCCESS};
    }

  private:
    std::string text;
};

namespace dom {

// Keeps the last document read; its elements live until the next parse.
class parser {
  public:
    simdjson_result<element> parse(const char* text, size_t size, bool = true) {
        // The null is for no callback, and false turns exceptions off, so bad or empty text comes
        // back as a discarded value. The old document is replaced even when the parse fails. The
        // unnamed bool is accepted for callers written to simdjson's signature and has no effect.
        document = nlohmann::json::parse(text, text + size, nullptr, false);
        if (document.is_discarded()) {
            return {element(), TAPE_ERROR};
        }
        return {element(&document), SUCCESS};
    }
    simdjson_result<element> parse(const padded_string& text) {
        return parse(text.data(), text.size());
    }

  private:
    // Elements point into this member, so the parser must outlive them and stay where it is.
    nlohmann::json document;
};

} // namespace dom

} // namespace simdjson

#endif
