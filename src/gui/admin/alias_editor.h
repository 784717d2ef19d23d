#pragma once
// The line edit an alias row is edited in. It takes only the characters an
// alias may hold and, while typing, stops at the longest name. A paste (keys,
// menu, middle button, a drop) that would make a name the library refuses is
// refused whole and reported, never cut short or dropped unseen.
#include <QtWidgets/QLineEdit>

#include "core/alias_names.h"

class AliasEditor : public QLineEdit {
    Q_OBJECT

public:
    explicit AliasEditor(QWidget* parent);

Q_SIGNALS:
    // A paste was refused; the editor's text is as it was.
    void paste_refused(QWidget* editor, AliasNameProblem problem);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    // Inserts text as a paste does, unless the name it makes is refused.
    void paste_text(const QString& text);
};
