#pragma once

#include "studio/slot_model.h"

#include <QList>

namespace orvendel {

// One part of every slot, read in place: at() refers into the slots, so a
// reference to an element stays valid as long as the model, until the slot
// is written again.
template <typename T> class SlotColumn
{
public:
    SlotColumn(const SlotModel &model, T Slot::*part) : m_model(&model), m_part(part) {}

    qsizetype size() const { return SlotModel::count; }
    const T &at(qsizetype slot) const { return m_model->at(int(slot)).*m_part; }
    QList<T> toList() const
    {
        QList<T> values;
        for (const T &value : *this)
            values.append(value);
        return values;
    }
    operator QList<T>() const { return toList(); }

    class const_iterator
    {
    public:
        const_iterator(const SlotColumn *column, qsizetype slot) : m_column(column), m_slot(slot) {}
        const T &operator*() const { return m_column->at(m_slot); }
        const_iterator &operator++()
        {
            ++m_slot;
            return *this;
        }
        bool operator==(const const_iterator &other) const = default;

    private:
        const SlotColumn *m_column;
        qsizetype m_slot;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    const SlotModel *m_model;
    T Slot::*m_part;
};

} // namespace orvendel
