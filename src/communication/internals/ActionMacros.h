/*
 * Generates action classes from table rows: one set of macros writes the class declarations, the
 * other the constructors, execute and clone. Both walk the same field pairs through
 * TOLVAN_ACTION_PP_FOR_EACH, each time with a different macro applied to the pair, so parameters,
 * initialisers, members and accessors stay in step. execute is written out for each class because
 * *this must have the concrete type for the right visit overload to be chosen. clone copies the
 * whole object, so every field type must be copyable.
 */
#pragma once

// Preprocessor helpers that turn the rows of the action tables into classes and their definitions.
// A row names the action, its base and its fields as parenthesised (Type, accessor) pairs; a type
// that contains a comma is given through an alias.

#define TOLVAN_ACTION_PP_COMMA() ,
// Separator for results that need none between them, such as members and accessors. Separators are
// passed by name and called as S(), since a bare comma would be taken for an argument boundary.
#define TOLVAN_ACTION_PP_NOTHING()

// Applies M to every (Type, name) pair, with S() between two results.
#define TOLVAN_ACTION_PP_FE_1(M, S, a) M a
// Writing M before the parenthesised pair turns the pair into M's argument list. For (int, a),
// (bool, b) with the parameter macro and the comma this gives "int a , bool b"; the rest of the
// row goes to the next shorter step.
#define TOLVAN_ACTION_PP_FE_2(M, S, a, ...) M a S() TOLVAN_ACTION_PP_FE_1(M, S, __VA_ARGS__)
#define TOLVAN_ACTION_PP_FE_3(M, S, a, ...) M a S() TOLVAN_ACTION_PP_FE_2(M, S, __VA_ARGS__)
#define TOLVAN_ACTION_PP_FE_4(M, S, a, ...) M a S() TOLVAN_ACTION_PP_FE_3(M, S, __VA_ARGS__)
// Yields its fifth argument. Two pairs followed by FE_4, FE_3, FE_2, FE_1 put FE_2 in fifth place,
// so the pairs themselves select the step of matching length.
#define TOLVAN_ACTION_PP_PICK(_1, _2, _3, _4, NAME, ...) NAME
// Handles up to four pairs; a row without fields expands to nothing through __VA_OPT__. With five,
// the fifth pair itself would be picked as the macro name, so a longer row needs a further FE
// step, another slot in PICK and another name in this list.
#define TOLVAN_ACTION_PP_FOR_EACH(M, S, ...)                                                                           \
    __VA_OPT__(TOLVAN_ACTION_PP_PICK(__VA_ARGS__, TOLVAN_ACTION_PP_FE_4, TOLVAN_ACTION_PP_FE_3, TOLVAN_ACTION_PP_FE_2, \
                                     TOLVAN_ACTION_PP_FE_1)(M, S, __VA_ARGS__))

// A field may carry a third element, its default argument (for example "= {}").
#define TOLVAN_ACTION_PP_PARAMETER_WITH_DEFAULT(Type, name, ...) Type name __VA_ARGS__
// Leaves out the third element, because C++ does not allow a default argument to be repeated in
// the definition.
#define TOLVAN_ACTION_PP_PARAMETER(Type, name, ...) Type name
// Constructor parameters are taken by value, so they can be moved on: (std::string, url) gives
// m_url(std::move(url)).
#define TOLVAN_ACTION_PP_INITIALISER(Type, name, ...) m_##name(std::move(name))
// Members are declared in row order, the same order in which the initialisers are written, so the
// list matches the real order of initialisation.
#define TOLVAN_ACTION_PP_MEMBER(Type, name, ...) Type m_##name;
// A std::string field is returned as a const reference into the action, so it must not be kept
// longer than the action; an int field is returned as a copy.
#define TOLVAN_ACTION_PP_ACCESSOR(Type, name, ...)                                                                     \
    ::tolvan::communication::internals::Accessed<Type> name() const                                                    \
    {                                                                                                                  \
        return m_##name;                                                                                               \
    }

// For the class declaration, where defaults belong; the next macro is its counterpart for the
// definition.
#define TOLVAN_ACTION_PP_DECLARED_PARAMETERS(...)                                                                      \
    TOLVAN_ACTION_PP_FOR_EACH(TOLVAN_ACTION_PP_PARAMETER_WITH_DEFAULT, TOLVAN_ACTION_PP_COMMA, __VA_ARGS__)
#define TOLVAN_ACTION_PP_PARAMETERS(...)                                                                               \
    TOLVAN_ACTION_PP_FOR_EACH(TOLVAN_ACTION_PP_PARAMETER, TOLVAN_ACTION_PP_COMMA, __VA_ARGS__)
#define TOLVAN_ACTION_PP_INITIALISERS(...)                                                                             \
    TOLVAN_ACTION_PP_FOR_EACH(TOLVAN_ACTION_PP_INITIALISER, TOLVAN_ACTION_PP_COMMA, __VA_ARGS__)

// The body shared by both row kinds: accessors, execute, clone and the fields.
#define TOLVAN_ACTION_PP_CLASS_BODY(Name, ...)                                                                         \
public:                                                                                                                \
    TOLVAN_ACTION_PP_FOR_EACH(TOLVAN_ACTION_PP_ACCESSOR, TOLVAN_ACTION_PP_NOTHING, __VA_ARGS__)                        \
    void execute(::tolvan::communication::ActionVisitor& visitor) const override;                                      \
    std::unique_ptr<::tolvan::communication::Action> clone() const override;                                           \
                                                                                                                       \
private:                                                                                                               \
    TOLVAN_ACTION_PP_FOR_EACH(TOLVAN_ACTION_PP_MEMBER, TOLVAN_ACTION_PP_NOTHING, __VA_ARGS__)

// Declarations: an action constructed from its fields, and one about a game constructed from the
// release key first.
#define TOLVAN_ACTION_DECLARATION(Name, Base, ...)                                                                     \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        explicit Name(TOLVAN_ACTION_PP_DECLARED_PARAMETERS(__VA_ARGS__));                                              \
        TOLVAN_ACTION_PP_CLASS_BODY(Name, __VA_ARGS__)                                                                 \
    };
// __VA_OPT__ adds the comma after the key only when fields follow. The key gets no member or
// accessor here, as the definition hands it to the base.
#define TOLVAN_GAME_ACTION_DECLARATION(Name, Base, ...)                                                                \
    class Name : public Base {                                                                                         \
    public:                                                                                                            \
        explicit Name(::tolvan::fundamentals::GameReleaseKey key __VA_OPT__(, )                                        \
                          TOLVAN_ACTION_PP_DECLARED_PARAMETERS(__VA_ARGS__));                                          \
        TOLVAN_ACTION_PP_CLASS_BODY(Name, __VA_ARGS__)                                                                 \
    };

// Definitions, for the one source file of each table.
#define TOLVAN_ACTION_PP_COMMON_DEFINITIONS(Name)                                                                      \
    void Name::execute(::tolvan::communication::ActionVisitor& visitor) const                                          \
    {                                                                                                                  \
        visitor.visit(*this);                                                                                          \
    }                                                                                                                  \
    std::unique_ptr<::tolvan::communication::Action> Name::clone() const                                               \
    {                                                                                                                  \
        return std::make_unique<Name>(*this);                                                                          \
    }
// The colon appears only when there are fields: a row without any becomes "Name::Name() {}". The
// base is default-constructed in both cases.
#define TOLVAN_ACTION_DEFINITION(Name, Base, ...)                                                                      \
    Name::Name(TOLVAN_ACTION_PP_PARAMETERS(__VA_ARGS__)) __VA_OPT__( :) TOLVAN_ACTION_PP_INITIALISERS(__VA_ARGS__) {}  \
    TOLVAN_ACTION_PP_COMMON_DEFINITIONS(Name)
// The base initialiser is present in each row, so the colon is fixed and only the commas depend on
// fields. With (int, size) the list reads Base(std::move(key)), m_size(std::move(size)).
#define TOLVAN_GAME_ACTION_DEFINITION(Name, Base, ...)                                                                 \
    Name::Name(::tolvan::fundamentals::GameReleaseKey key __VA_OPT__(, ) TOLVAN_ACTION_PP_PARAMETERS(__VA_ARGS__))     \
        : Base(std::move(key)) __VA_OPT__(, ) TOLVAN_ACTION_PP_INITIALISERS(__VA_ARGS__)                               \
    {                                                                                                                  \
    }                                                                                                                  \
    TOLVAN_ACTION_PP_COMMON_DEFINITIONS(Name)

#include <type_traits>

namespace tolvan::communication::internals {

// Accessors return numbers, flags and enumerations by value, everything else by const reference.
template <typename T>
using Accessed = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

}  // namespace tolvan::communication::internals
