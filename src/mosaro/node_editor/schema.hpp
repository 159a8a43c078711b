#pragma once
// Node types: schemas of ports and parameters, definitions that join a schema
// with optional hooks, and the registry that finds a definition by type name.
//
// Everything here is plain data on the interface thread; nothing needs a GUI.
// The hooks that draw take a WidgetRenderContext by reference, which is only
// declared here, so this header and the library behind it stay GUI-free.

#include <array>
#include <cstddef>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "mosaro/compat.hpp"
#include "mosaro/core/value.hpp"

namespace mosaro {

struct NodeInstance;          // node_editor/state.hpp
struct WidgetRenderContext;   // the widget protocol (GUI library)

// Version of the node-schema vocabulary; graph files record it.
inline constexpr int SCHEMA_VERSION = 1;

// A parameter kind is exchanged as text. PARAM_KINDS lists the known kinds in
// their documented order; nothing checks a kind against it, and the inspector
// edits an unknown kind as "str".
using ParamKind = std::string;
inline constexpr std::array<std::string_view, 7> PARAM_KINDS = {"float", "int", "bool", "str",
                                                                "enum",  "vec2", "rgba"};

// ---------------------------------------------------------------------------
// Hook<R(Args...)>: an optional callable held by shared reference.
//
// A std::function has no equality, but schemas and definitions compare field by
// field. A Hook compares by identity: copies of one hook are equal, two hooks
// made separately are not (even from the same lambda). Any callable invocable
// with Args and returning something convertible to R converts implicitly, so
// records are written as `{.schema = s, .compute = [](...) { ... }}`; an empty
// std::function or nullptr gives an empty hook.
template <class Sig>
class Hook;

template <class R, class... Args>
class Hook<R(Args...)> {
public:
    using Function = std::function<R(Args...)>;

    Hook() noexcept = default;
    Hook(std::nullptr_t) noexcept {}
    template <class F>
        requires(!std::is_same_v<std::remove_cvref_t<F>, Hook> && !std::is_same_v<std::remove_cvref_t<F>, std::nullptr_t> &&
                 std::is_invocable_r_v<R, F&, Args...>)
    Hook(F&& f) {
        Function fn(std::forward<F>(f));
        if (fn) _fn = std::make_shared<const Function>(std::move(fn));
    }

    explicit operator bool() const noexcept { return _fn != nullptr; }

    // Calls the hook; an empty hook throws std::bad_function_call.
    R operator()(Args... args) const {
        if (!_fn) throw std::bad_function_call();
        return (*_fn)(std::forward<Args>(args)...);
    }

    // Identity of the held callable (nullptr when empty).
    const void* identity() const noexcept { return _fn.get(); }

    bool operator==(const Hook& other) const noexcept { return _fn == other._fn; }

private:
    std::shared_ptr<const Function> _fn;
};

template <class Sig>
std::string record_text(const Hook<Sig>& h) {
    return h ? "<function>" : "None";
}

}  // namespace mosaro

template <class Sig>
struct std::hash<mosaro::Hook<Sig>> {
    std::size_t operator()(const mosaro::Hook<Sig>& h) const noexcept { return std::hash<const void*>{}(h.identity()); }
};

namespace mosaro {

// ---------------------------------------------------------------------------
// Records. Nothing is checked or converted at construction: a record holds
// exactly what it was given (an unknown kind, an enum without options).

// One parameter of a node type.
struct ParamSchema {
    std::string name;
    ParamKind kind;
    Value default_value;             // what a new node starts with and "reset" restores
    std::optional<double> min;       // bounds of the "float" and "int" editors
    std::optional<double> max;
    double step = 0.1;               // drag speed of the "float", "int" and "vec2" editors
    std::optional<std::vector<std::string>> options;  // choices of an "enum", in order
    bool multiline = false;          // "str": multi-line text box
    std::string group;               // inspector group header; empty: no group
    std::string tooltip;             // empty: none
    bool readonly = false;
    // Decides whether the inspector shows the parameter, from a copy of the
    // node's parameter map; empty means always shown. Its errors propagate.
    Hook<bool(const Dict& params)> visible_if;

    bool operator==(const ParamSchema&) const = default;
    MOSARO_RECORD(ParamSchema, name, kind, default_value, min, max, step, options, multiline, group, tooltip,
                  readonly, visible_if)
};

// One input or output port of a node type.
struct PortSchema {
    std::string name;            // key in in_attr/out_attr, in compute's inputs and outputs
    std::string dtype = "any";   // see dtypes_compatible()
    // Inputs only: the port may take several links. The editor drops the older
    // links of an input that is not `multiple` when a new one arrives; the runner
    // hands a `multiple` input the list of all its link values in link order, and
    // any other input the value of its last link (files, merges and pastes can
    // still hold several).
    bool multiple = false;
    bool optional = false;       // inputs only: validation does not report it as missing

    bool operator==(const PortSchema&) const = default;
    MOSARO_RECORD(PortSchema, name, dtype, multiple, optional)
};

// One node type. Port and parameter names need not be unique; since a node
// keeps attribute ids and parameter values in maps by name, the later wins.
struct NodeSchema {
    std::string type;                  // registry key and NodeInstance::type
    std::string label;                 // initial node label; palette text and sort key
    std::string category;              // palette group; empty is listed as "Other"
    std::vector<PortSchema> inputs;
    std::vector<PortSchema> outputs;
    std::vector<ParamSchema> params;   // in inspector order
    // "note": tinted by the "color" param; without render_body its body shows
    // the "text" param in a box of the "size" param. Anything else: plain node.
    std::string role = "node";

    bool operator==(const NodeSchema&) const = default;
    MOSARO_RECORD(NodeSchema, type, label, category, inputs, outputs, params, role)
};

// The data-type rule: an output and an input accept each other when either
// data type is "any" or both are the same text. Exact and case-sensitive; the
// empty text is not "any" here (the editor normalises it before asking).
bool dtypes_compatible(std::string_view out_dtype, std::string_view in_dtype) noexcept;

// Hook signatures. Callers and their contracts:
//  - on_create: the editor, once per node it makes of the type (palette, menus,
//    dropped link, paste, duplicate), never for nodes read from a dictionary.
//    The instance already has its id, type, label, attribute ids and default
//    params; the hook may change it. An error aborts adding the node.
//  - render_body: node drawing, every frame, between input and output ports.
//    Errors are caught and shown as "render_body error: " + kind, then the text.
//  - render_inspector: the inspector, every frame while the node is selected.
//    true means the hook changed the node (redraw, and commit once an edit ends).
//    Errors are caught and shown as "render_inspector error: " + kind.
//  - can_link: asked on the definition of the node owning the OUTPUT port, with
//    (output port, input port). When present its answer alone decides, in
//    validation and in the editor; errors are not caught.
//  - compute: the runner; gets the instance and its inputs, which hold an entry
//    only for each linked input port: for a `multiple` port the list of the
//    values of all its links in link order, for any other port the value of
//    its last link. Must return a dict of outputs by port name; it may be
//    skipped while the inputs and params are unchanged, so it should depend on
//    nothing else.
using OnCreateHook = Hook<void(NodeInstance& instance)>;
using RenderBodyHook = Hook<void(const WidgetRenderContext& ctx, NodeInstance& instance)>;
using RenderInspectorHook = Hook<bool(const WidgetRenderContext& ctx, NodeInstance& instance)>;
using CanLinkHook = Hook<bool(const PortSchema& out_port, const PortSchema& in_port)>;
using ComputeHook = Hook<Value(const NodeInstance& instance, const Dict& inputs)>;

// A node type with its behaviour: a schema plus optional hooks for custom behavior.
struct NodeDefinition {
    NodeSchema schema;
    OnCreateHook on_create;
    RenderBodyHook render_body;
    RenderInspectorHook render_inspector;
    CanLinkHook can_link;
    ComputeHook compute;

    bool operator==(const NodeDefinition&) const = default;
    MOSARO_RECORD(NodeDefinition, schema, on_create, render_body, render_inspector, can_link, compute)
};

// ---------------------------------------------------------------------------
// NodeRegistry: node definitions by type name.
//
// Definitions are held as shared_ptr<const NodeDefinition>: registering a type
// again replaces the registry's entry, while whoever holds the old definition
// (a run, the inspector) keeps a valid one.
class NodeRegistry {
public:
    using DefinitionPtr = std::shared_ptr<const NodeDefinition>;

    // Registers a schema as a definition without hooks, or a definition, under
    // the schema's type; an earlier registration of that name is replaced
    // silently. A null definition pointer is a TypeError and stores nothing.
    void register_node(NodeSchema schema);
    void register_node(NodeDefinition definition);
    void register_node(DefinitionPtr definition);

    bool has(std::string_view type_name) const;
    // The definition of a type; KeyError "Unknown node type: <name>" when none.
    DefinitionPtr get(std::string_view type_name) const;
    // The definition of a type, or nullptr: get() without the exception.
    DefinitionPtr find(std::string_view type_name) const noexcept;
    // The schema of get(type_name), sharing ownership with its definition.
    std::shared_ptr<const NodeSchema> schema(std::string_view type_name) const;

    // All type names, ascending by code point ("B" < "a" < "a10" < "a2"). A new list.
    std::vector<std::string> types() const;

    // A lazy pass over the definitions in type-name order. The names are taken
    // when the pass begins; each definition is looked up when its turn comes, so
    // a type replaced during the pass comes out new, and a type registered
    // during the pass is left for the next one.
    class ItemsView;
    ItemsView items() const;
    // f(definition) for every definition in type-name order, without the
    // copy of the names that items() takes: f must register nothing.
    template <class F>
    void for_each(F&& f) const {
        for (const auto& [name, definition] : _defs) f(definition);
    }

    std::size_t size() const noexcept { return _defs.size(); }

    bool operator==(const NodeRegistry& other) const;

private:
    std::map<std::string, DefinitionPtr, std::less<>> _defs;
};

class NodeRegistry::ItemsView {
public:
    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = DefinitionPtr;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = DefinitionPtr;

        iterator() = default;
        DefinitionPtr operator*() const;
        iterator& operator++() {
            ++_pos;
            return *this;
        }
        void operator++(int) { ++_pos; }
        friend bool operator==(const iterator& it, std::default_sentinel_t) noexcept {
            return !it._names || it._pos >= it._names->size();
        }

    private:
        friend class ItemsView;
        iterator(const NodeRegistry* reg, const std::vector<std::string>* names) : _reg(reg), _names(names) {}
        const NodeRegistry* _reg = nullptr;
        const std::vector<std::string>* _names = nullptr;
        std::size_t _pos = 0;
    };

    explicit ItemsView(const NodeRegistry& reg) : _reg(&reg) {}
    // Starts the pass: takes the type names now. Iterators refer to this view.
    iterator begin() const;
    std::default_sentinel_t end() const noexcept { return {}; }

private:
    const NodeRegistry* _reg;
    mutable std::vector<std::string> _names;
};

}  // namespace mosaro
