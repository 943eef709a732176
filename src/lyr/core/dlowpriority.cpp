#include "dlowpriority.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace Lyr {
namespace Core {

namespace {

// A child of the context that receives the posted event: when the context is destroyed,
// so is the child, and Qt drops the events still posted to it.
class LowPriorityCall : public QObject
{
public:
    LowPriorityCall(QObject *context, std::function<void()> call)
        : QObject(context)
        , m_call(std::move(call))
    {
    }

    static QEvent::Type type()
    {
        static const auto registered = QEvent::Type(QEvent::registerEventType());
        return registered;
    }

protected:
    bool event(QEvent *event) override
    {
        if (event->type() != type())
            return QObject::event(event);
        const std::function<void()> call = std::move(m_call);
        deleteLater();
        call();
        return true;
    }

private:
    std::function<void()> m_call;
};

} // namespace

void postLowPriority(QObject *context, std::function<void()> call)
{
    auto *receiver = new LowPriorityCall(context, std::move(call));
    QCoreApplication::postEvent(receiver, new QEvent(LowPriorityCall::type()), Qt::LowEventPriority);
}

} // namespace Core
} // namespace Lyr
