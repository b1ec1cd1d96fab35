#pragma once
// The installer's three windows on a scripted environment: message boxes
// answered from a list and logged, failure lines and the end collected, the
// drives and volume devices of the fake platform.

#include "installer/Forms.h"
#include "installer/Unit1.h"
#include "installer/Unit2.h"
#include "installer/Unit3.h"
#include "platform/fake/FakePlatform.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <optional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

struct ScriptedInstaller {
    platform::fake::FakeDriveTable drives;
    platform::fake::FakeAuxDevices aux;
    // Answers to the Yes/No questions, in order; a question beyond them gets No.
    std::deque<QMessageBox::StandardButton> answers;
    // Every message box: its text.
    QStringList messages;
    QStringList failures;
    int terminated = 0;

    TInstallerEnvironment Environment(platform::DesktopShell& shell, const QString& sourceFolder)
    {
        return TInstallerEnvironment{drives, aux, shell, sourceFolder,
            [this](const QString& text, QMessageBox::StandardButtons buttons) {
                messages << text;
                if (!(buttons & QMessageBox::Yes))
                    return QMessageBox::Ok;
                if (answers.empty())
                    return QMessageBox::No;
                const QMessageBox::StandardButton answer = answers.front();
                answers.pop_front();
                return answer;
            },
            [this](const QString& line) { failures << line; }, [this] { ++terminated; }};
    }
};

// The three windows as main creates them.
struct InstallerForms {
    explicit InstallerForms(TInstallerEnvironment& environment) : Form1(environment), Form2(environment), Form3(Form2)
    {
        Form1.Form2 = &Form2;
        Form2.Form3 = &Form3;
    }
    TForm1 Form1;
    TForm2 Form2;
    TForm3 Form3;
};

// A test of the installer's windows over a desktop shell and a folder of files
// to install, both given by the test.
class InstallerRunTest : public ::testing::Test {
protected:
    virtual platform::DesktopShell& Shell() = 0;
    virtual QString SourceFolder() const = 0;

    // The windows, made once the test has set up its drives and devices.
    InstallerForms& Forms()
    {
        if (!forms) {
            environment.emplace(script.Environment(Shell(), SourceFolder()));
            forms = std::make_unique<InstallerForms>(*environment);
        }
        return *forms;
    }

    // A second run of the installer, as a new process would make it.
    void StartAgain()
    {
        forms.reset();
        environment.reset();
        script.messages.clear();
        script.failures.clear();
        script.terminated = 0;
    }

    void Install(const QString& field, std::deque<QMessageBox::StandardButton> answers)
    {
        script.answers = std::move(answers);
        Forms().Form2.Edit1->setText(field);
        Forms().Form2.Button1Click();
    }

    // Both drives of a two-drive system, or the first alone, and the two volume lines.
    void AddDrivesAndDevices(bool secondDrive)
    {
        script.drives.Add({QLatin1Char('D'), QStringLiteral("/dev/sr0"), false});
        if (secondDrive)
            script.drives.Add({QLatin1Char('E'), QStringLiteral("/dev/sr1"), false});
        script.aux.devices = {platform::fake::FakeAuxDevice{QStringLiteral("CD Audio")},
            platform::fake::FakeAuxDevice{QStringLiteral("Master Volume")}};
    }

    ScriptedInstaller script;
    std::optional<TInstallerEnvironment> environment;
    std::unique_ptr<InstallerForms> forms;
};

inline const QString kDefaultQuestion =
    QStringLiteral("Would you like to set Quenda CD Player\nAs your default CD Player ?");
inline const QString kLaunchQuestion = QStringLiteral("Quenda CD Player has been installed\nWould you launch it Now ?");
inline const QString kNotCompleted = QStringLiteral("Installation has not completed");
