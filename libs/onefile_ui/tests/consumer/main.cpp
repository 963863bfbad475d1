// Builds a concrete settings page on the installed library and checks that a
// local file makes the dialog acceptable (run with QT_QPA_PLATFORM=offscreen).
#include <singlefileresourceconfigwidgetbase.h>
#include <singlefilevalidatingwidget.h>

#include <QApplication>
#include <QTextStream>
#include <QTimer>

namespace
{
// Both overrides are pure virtual in the base, so even this minimal page needs them; pathLabel()
// reads the protected form.
class Page : public Strova::SingleFileResourceConfigWidgetBase
{
public:
    using SingleFileResourceConfigWidgetBase::SingleFileResourceConfigWidgetBase;
    void load() override
    {
    }
    bool save() const override
    {
        return true;
    }
    QString pathLabel() const
    {
        return form.pathLabel->text();
    }
};
} // namespace

int main(int argc, char **argv)
{
    // Must precede QApplication, which picks its platform plugin when constructed. A value already
    // set, such as "xcb", is kept.
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? QByteArray("offscreen") : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    QTextStream out(stdout);
    Page page;
    bool ok = false;
    QObject::connect(&page, &Strova::SingleFileResourceConfigWidgetBase::okEnabled, [&ok](bool enabled) {
        ok = enabled;
    });
    page.setUrl(QUrl::fromLocalFile(QStringLiteral("/tmp/consumer.ics")));
    // Posted after the page's own queued validation, so that one runs too before the loop ends.
    QTimer::singleShot(0, &app, &QCoreApplication::quit);
    app.exec();
    // Comparing the label as well shows that the generated form was filled with its texts.
    if (!ok || page.pathLabel() != QLatin1String("File or URL:")) {
        out << "a local file did not enable OK\n";
        return 1;
    }
    out << "onefile_ui consumer: a local file enables OK\n";
    return 0;
}
