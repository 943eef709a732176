#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <type_traits>

namespace Lyr {
namespace Core {

// Process-wide singleton: the instance is a function-local static, created on first use
// (thread-safe by the language) and destroyed at process exit. Derive as
// `class Foo : public QObject, public Lyr::Core::DSingleton<Foo>` and make the
// constructor reachable with `friend class Lyr::Core::DSingleton<Foo>;`.
//
// A QObject singleton always lives on the application's main thread, even when a
// thread-pool task asks for it first: a pool thread runs no event loop, so queued and
// D-Bus signals sent to an object living there would never be delivered.
template<class T> class DSingleton
{
public:
    static T *instance()
    {
        static T *const object = create();
        return object;
    }

protected:
    DSingleton() = default;
    ~DSingleton() = default;

private:
    DSingleton(const DSingleton &) = delete;
    DSingleton &operator=(const DSingleton &) = delete;

    static T *create()
    {
        static T object;
        if constexpr (std::is_base_of<QObject, T>::value) {
            QCoreApplication *app = QCoreApplication::instance();
            if (app && object.thread() != app->thread())
                object.moveToThread(app->thread());
        }
        return &object;
    }
};

} // namespace Core
} // namespace Lyr
