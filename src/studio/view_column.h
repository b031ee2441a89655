// SPDX-FileCopyrightText: 2026 The Orvendel developers
// SPDX-License-Identifier: GPL-3.0-or-later

#pragma once

#include "studio/view_model.h"

#include <QList>

namespace orvendel {

// One part of every view, read in place: at() refers into the views, so a
// reference to an element stays valid as long as the model, until the view
// is written again.
template <typename T> class ViewColumn
{
public:
    ViewColumn(const ViewModel &model, T View::*part) : m_model(&model), m_part(part) {}

    qsizetype size() const { return ViewModel::count; }
    const T &at(qsizetype view) const { return m_model->at(int(view)).*m_part; }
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
        const_iterator(const ViewColumn *column, qsizetype view) : m_column(column), m_view(view) {}
        const T &operator*() const { return m_column->at(m_view); }
        const_iterator &operator++()
        {
            ++m_view;
            return *this;
        }
        bool operator==(const const_iterator &other) const = default;

    private:
        const ViewColumn *m_column;
        qsizetype m_view;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

private:
    const ViewModel *m_model;
    T View::*m_part;
};

} // namespace orvendel
