#pragma once
// The tester's window: what the driver library says about one alias, then,
// while the device is open, its digital inputs and single readings every
// half second. It only reads; it never writes to the device.
#include <QTimer>
#include <QWidget>
#include <memory>
#include <string>

namespace Ui {
class Tester;
}

class TesterWindow : public QWidget {
public:
    explicit TesterWindow(std::string alias, QWidget* parent = nullptr);
    ~TesterWindow() override;

    // 0 when the device was open, 1 when it could not be opened.
    int exit_code() const { return opened_ ? 0 : 1; }
    // One refresh, as the timer does it.
    void refresh();
    QString readings_text() const;
    QString status_text() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void show_identity();
    void open_device();
    // The readings in place: the lines that changed are rewritten, the
    // scroll position and the selection stay.
    void show_readings(const QString& text);
    // The decoded error of a returned code: function, text and code.
    static QString decoded(int code);
    void close_device();

    std::unique_ptr<Ui::Tester> ui_;
    std::string alias_;
    std::string type_name_;
    unsigned int handle_ = 0;
    bool opened_ = false;
    bool closed_ = false;
    unsigned int ports_ = 0;
    unsigned int port_bits_ = 0;
    unsigned int inputs_ = 0; // read in single readings
    QTimer timer_;
};

// The language the library's configuration names (parameter 350): the
// library and, for Czech, the application's translators follow it. Call once
// the application object exists.
void apply_configured_language();
