// The stored values of the window's choices: every choice goes through the settings store and
// back under its value name and stored text, and texts a value never holds load as the program
// has always read them.
#include "UiFixture.h"

#include "platform/SettingsStore.h"
#include "ui/WindowChoices.h"

#include <functional>
#include <memory>
#include <set>

using namespace uifixture;
using sealdoc::TChoice;
using sealdoc::TEncryptionLevel;
using sealdoc::TOutputPlace;
using sealdoc::TSettingsStore;
using sealdoc::TWindowChoices;

namespace {

using TChange = std::function<void(TWindowChoices&)>;

const TChange Unchanged = [](TWindowChoices&) {};

} // namespace

class TestWindowChoices : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TSettingsLocation> FLocation;

private slots:
    void init() { FLocation = std::make_unique<TSettingsLocation>(); }
    void cleanup() { FLocation.reset(); }

    void everyChoiceGoesThroughTheStoreAndBack() {
        QTemporaryDir folder;
        struct TCase {
            TChoice Choice;
            const char* Name;
            TChange Before; // the choices the stored value is loaded into
            TChange Set;    // the choice as stored
            QString Stored; // the stored text (a password: what reading it gives)
            TChange Loaded; // what loading gives, where it differs from Set
        };
        const TCase cases[] = {
            {TChoice::SilenceRefusals,
             "promptEn",
             Unchanged,
             [](TWindowChoices& c) { c.SilenceRefusals = true; },
             "Yes",
             {}},
            {TChoice::MaskPasswords,
             "passChar",
             Unchanged,
             [](TWindowChoices& c) { c.MaskPasswords = false; },
             "Yes",
             {}},
            {TChoice::MaskPasswords,
             "passChar",
             [](TWindowChoices& c) { c.MaskPasswords = false; },
             Unchanged,
             "No",
             {}},
            {TChoice::KeepMetadata,
             "MetaUpdation",
             Unchanged,
             [](TWindowChoices& c) { c.KeepMetadata = true; },
             "Yes",
             {}},
            {TChoice::Prefix,
             "Prefix",
             Unchanged,
             [](TWindowChoices& c) { c.Prefix = " enc_ "; },
             " enc_ ",
             {}},
            {TChoice::Suffix,
             "Suffix",
             [](TWindowChoices& c) { c.Suffix = "-old"; },
             Unchanged,
             "",
             {}},
            {TChoice::CustomPath,
             "CustomPath",
             [](TWindowChoices& c) { c.Output = TOutputPlace::SourceFolder; },
             Unchanged,
             "Yes",
             {}},
            {TChoice::SourcePath,
             "SourcePath",
             Unchanged,
             [](TWindowChoices& c) { c.Output = TOutputPlace::SourceFolder; },
             "Yes",
             {}},
            {TChoice::UserPassword, "userpass", Unchanged,
             [](TWindowChoices& c) { c.UserPassword = " open me\t"; }, "open me",
             [](TWindowChoices& c) { c.UserPassword = "open me"; }},
            {TChoice::OwnerPassword,
             "ownerpass",
             Unchanged,
             [](TWindowChoices& c) { c.OwnerPassword = QString::fromUtf8("владелец €"); },
             QString::fromUtf8("владелец €"),
             {}},
            {TChoice::SaveFolder, "SavePath", Unchanged,
             [&](TWindowChoices& c) { c.SaveFolder = folder.path() + "  "; }, folder.path(),
             [&](TWindowChoices& c) { c.SaveFolder = folder.path(); }},
            {TChoice::Level,
             "type",
             [](TWindowChoices& c) { c.Level = TEncryptionLevel::AES_256_R6; },
             [](TWindowChoices& c) { c.Level = TEncryptionLevel::RC4_40; },
             "40",
             {}},
            {TChoice::Level,
             "type",
             Unchanged,
             [](TWindowChoices& c) { c.Level = TEncryptionLevel::RC4_128; },
             "128",
             {}},
            {TChoice::Level,
             "type",
             Unchanged,
             [](TWindowChoices& c) { c.Level = TEncryptionLevel::AES_128; },
             "128AES",
             {}},
            {TChoice::Level,
             "type",
             [](TWindowChoices& c) { c.Level = TEncryptionLevel::RC4_40; },
             Unchanged,
             "256AES",
             {}},
            {TChoice::Print,
             "print",
             Unchanged,
             [](TWindowChoices& c) { c.Permissions.Print = true; },
             "Yes",
             {}},
            {TChoice::HighQualityPrint,
             "HighPrint",
             Unchanged,
             [](TWindowChoices& c) { c.Permissions.HighQualityPrint = false; },
             "No",
             {}},
            {TChoice::Copy,
             "copy",
             Unchanged,
             [](TWindowChoices& c) { c.Permissions.Copy = true; },
             "Yes",
             {}},
            {TChoice::Modify,
             "modify",
             [](TWindowChoices& c) { c.Permissions.Modify = true; },
             Unchanged,
             "No",
             {}},
            {TChoice::Annotate,
             "annot",
             Unchanged,
             [](TWindowChoices& c) { c.Permissions.Annotate = true; },
             "Yes",
             {}},
            {TChoice::FillForms,
             "formfill",
             Unchanged,
             [](TWindowChoices& c) { c.Permissions.FillForms = true; },
             "Yes",
             {}},
            {TChoice::Accessibility,
             "copyforaccess",
             Unchanged,
             [](TWindowChoices& c) { c.Permissions.Accessibility = true; },
             "Yes",
             {}},
            {TChoice::Assemble,
             "assemble",
             Unchanged,
             [](TWindowChoices& c) { c.Permissions.Assemble = true; },
             "Yes",
             {}},
            {TChoice::OneFolder,
             "OneFolder",
             Unchanged,
             [](TWindowChoices& c) { c.OneFolder = true; },
             "Yes",
             {}},
            {TChoice::RememberPasswords,
             "RememberPasswords",
             Unchanged,
             [](TWindowChoices& c) { c.RememberPasswords = false; },
             "No",
             {}},
            {TChoice::IncludeSubfolders,
             "SubFolders",
             Unchanged,
             [](TWindowChoices& c) { c.IncludeSubfolders = true; },
             "Yes",
             {}},
            {TChoice::LastFolder,
             "LastFolder",
             Unchanged,
             [&](TWindowChoices& c) { c.LastFolder = folder.path(); },
             folder.path(),
             {}},
            {TChoice::ReplaceExisting,
             "ReplaceExisting",
             Unchanged,
             [](TWindowChoices& c) { c.ReplaceExisting = false; },
             "No",
             {}},
        };

        std::set<TChoice> covered;
        for (const TCase& test : cases) {
            const QString label = QString("%1 = %2").arg(test.Name, test.Stored);
            const sealdoc::TChoiceKey& key = sealdoc::ChoiceKeyOf(test.Choice);
            QCOMPARE(QString(key.Name), QString(test.Name));
            covered.insert(test.Choice);

            const TSettingsLocation location; // each case in a store of its own
            TSettingsStore store;
            TWindowChoices saved;
            test.Set(saved);
            sealdoc::SaveChoice(store, saved, test.Choice);
            if (key.Protected) {
                // Never stored in clear; reading it gives the password.
                QVERIFY2(!store.Read(test.Name).isEmpty() &&
                             !store.Read(test.Name).contains(test.Stored),
                         qPrintable(label));
                QCOMPARE(store.ReadPassword(test.Name).Password, test.Stored);
            } else {
                QCOMPARE(store.Read(test.Name), test.Stored);
            }

            TWindowChoices loaded;
            test.Before(loaded);
            sealdoc::LoadChoices(store, loaded, key.Group);
            TWindowChoices expected;
            (test.Loaded ? test.Loaded : test.Set)(expected);
            QVERIFY2(loaded == expected, qPrintable(label));
        }
        QCOMPARE(covered.size(), sealdoc::ChoiceKeys().size());
    }

    void textsAValueNeverHoldsLoadAsTheRulesSay_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("expected"); // how the choice reads after loading
        // Options of the settings dialog: a missing value gives the default, any other text
        // than "Yes" the opposite of what "Yes" means.
        QTest::newRow("promptEn missing") << "promptEn"
                                          << ""
                                          << "warn";
        QTest::newRow("promptEn other") << "promptEn"
                                        << "yes"
                                        << "warn";
        QTest::newRow("passChar missing") << "passChar"
                                          << ""
                                          << "masked";
        QTest::newRow("passChar other") << "passChar"
                                        << "maybe"
                                        << "masked";
        QTest::newRow("Prefix missing") << "Prefix"
                                        << ""
                                        << "prefix ''";
        // Choices of the window: a missing value or one the value never holds changes nothing,
        // except a switch, which any text but "Yes" turns off.
        QTest::newRow("type unknown") << "type"
                                      << "256"
                                      << "level changed: no";
        QTest::newRow("CustomPath No") << "CustomPath"
                                       << "No"
                                       << "source folder";
        QTest::newRow("SavePath missing") << "SavePath"
                                          << ""
                                          << "folder 'before'";
        QTest::newRow("print missing") << "print"
                                       << ""
                                       << "print on";
        QTest::newRow("print other") << "print"
                                     << "1"
                                     << "print off";
        QTest::newRow("HighPrint other") << "HighPrint"
                                         << "no"
                                         << "low quality";
        QTest::newRow("userpass missing") << "userpass"
                                          << ""
                                          << "user 'before'";
    }
    void textsAValueNeverHoldsLoadAsTheRulesSay() {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        TSettingsStore store;
        store.Write(name, stored);
        // Every choice away from its default, so that a change shows.
        TWindowChoices choices;
        choices.SilenceRefusals = true;
        choices.MaskPasswords = false;
        choices.Prefix = "before";
        choices.Output = TOutputPlace::SourceFolder;
        choices.SaveFolder = "before";
        choices.Level = TEncryptionLevel::RC4_128;
        choices.Permissions.Print = true;
        choices.UserPassword = "before";
        for (const auto group : {sealdoc::TChoiceGroup::SettingsDialog,
                                 sealdoc::TChoiceGroup::Window, sealdoc::TChoiceGroup::Permissions})
            sealdoc::LoadChoices(store, choices, group);
        const QStringList reading = {
            choices.SilenceRefusals ? "silent" : "warn",
            choices.MaskPasswords ? "masked" : "shown",
            "prefix '" + choices.Prefix + "'",
            QString("level changed: ") +
                (choices.Level == TEncryptionLevel::RC4_128 ? "no" : "yes"),
            choices.Output == TOutputPlace::SourceFolder ? "source folder" : "chosen folder",
            "folder '" + choices.SaveFolder + "'",
            choices.Permissions.Print ? "print on" : "print off",
            choices.Permissions.HighQualityPrint ? "high quality" : "low quality",
            "user '" + choices.UserPassword + "'"};
        QVERIFY2(reading.contains(expected), qPrintable(reading.join(", ")));
    }
};

QTEST_MAIN(TestWindowChoices)
#include "WindowChoicesTest.moc"
