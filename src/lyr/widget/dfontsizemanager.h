#pragma once

#include <core/dsingleton.h>

#include <QFont>
#include <QHash>
#include <QObject>
#include <QPointer>

class QWidget;

namespace Lyr {
namespace Widget {

// The toolkit's font-size levels T1 (largest) to T10 (smallest), all derived from one
// generic pixel size (the size of T6). A widget bound to a level keeps its font size in
// step when the generic size changes.
class DFontSizeManager : public QObject, public Core::DSingleton<DFontSizeManager>
{
    Q_OBJECT
    friend class Core::DSingleton<DFontSizeManager>;

public:
    enum SizeType { T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, NSizeTypes };
    Q_ENUM(SizeType)

    // Binds the widget's font to a level; weight -1 keeps the widget's weight.
    void bind(QWidget *widget, SizeType type, int weight = -1);
    void unbind(QWidget *widget);

    int fontPixelSize(SizeType type) const;
    QFont get(SizeType type, const QFont &base = QFont()) const;
    QFont get(SizeType type, int weight, const QFont &base = QFont()) const;

    int fontGenericPixelSize() const { return m_genericPixelSize; }
    void setFontGenericPixelSize(int size);

Q_SIGNALS:
    void fontChanged();

private:
    DFontSizeManager() = default;
    void apply(QWidget *widget, SizeType type, int weight) const;

    struct Binding {
        SizeType type;
        int weight;
    };
    int m_genericPixelSize = 14;
    QHash<QWidget *, Binding> m_bindings;
};

} // namespace Widget
} // namespace Lyr
