#pragma once

namespace Lyr {
namespace Core {

// Process-wide singleton: the instance is a function-local static, created on first use
// (thread-safe by the language) and destroyed at process exit. Derive as
// `class Foo : public QObject, public Lyr::Core::DSingleton<Foo>` and make the
// constructor reachable with `friend class Lyr::Core::DSingleton<Foo>;`.
template<class T> class DSingleton
{
public:
    static T *instance()
    {
        static T object;
        return &object;
    }

protected:
    DSingleton() = default;
    ~DSingleton() = default;

private:
    DSingleton(const DSingleton &) = delete;
    DSingleton &operator=(const DSingleton &) = delete;
};

} // namespace Core
} // namespace Lyr
