#include "TovraNotes/Session/PaperEditor.h"

#include <QtCore/QPromise>

#include <stdexcept>

namespace tovra {

namespace {

PaperEditor::Factory &factory()
{
    static PaperEditor::Factory installed;
    return installed;
}

} // namespace

void PaperEditor::setFactory(Factory made) { factory() = std::move(made); }

QFuture<std::shared_ptr<PaperEditor>> PaperEditor::open(const OpenOptions &options)
{
    try {
        if (!factory())
            throw std::runtime_error("no paper editor");
        return factory()(options);
    } catch (...) {
        QPromise<std::shared_ptr<PaperEditor>> failed;
        failed.start();
        failed.setException(std::current_exception());
        failed.finish();
        return failed.future();
    }
}

PaperEditor::PaperEditor(QString noteID, bool isEditable, QObject *parent)
    : PaperEditorHandle(parent), m_noteID(std::move(noteID)), m_isEditable(isEditable)
{
}

QFuture<void> PaperEditor::close()
{
    QPromise<void> done;
    done.start();
    done.finish();
    return done.future();
}

void PaperEditor::documentChanged()
{
    ++m_revision;
    emit revisionChanged();
}

std::map<QString, QPointer<PaperEditor>> &PaperEditors::open()
{
    static std::map<QString, QPointer<PaperEditor>> editors;
    return editors;
}

std::map<QString, QFuture<void>> &PaperEditors::closing()
{
    static std::map<QString, QFuture<void>> closes;
    return closes;
}

PaperToolState &PaperEditors::tools()
{
    static PaperToolState *shared = new PaperToolState;
    return *shared;
}

ActivePaperEditor &ActivePaperEditor::shared()
{
    static ActivePaperEditor *active = new ActivePaperEditor;
    return *active;
}

void ActivePaperEditor::setEditor(PaperEditor *editor)
{
    if (m_editor == editor)
        return;
    m_editor = editor;
    emit editorChanged();
}

PaperCanvasView::PaperCanvasView(PaperEditor &editor, QWidget *parent) : QWidget(parent), m_editor(&editor)
{
    setObjectName(QStringLiteral("paperCanvas"));
    setFocusPolicy(Qt::StrongFocus);
}

} // namespace tovra
