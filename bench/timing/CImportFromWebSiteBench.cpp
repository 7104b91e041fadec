// The competitor import from a registration web site: 1,000 entries without photos from the
// test service on 127.0.0.1 (tests/timing/data/registration_service.py), the first call inserting
// every entry, the second finding each one stored with the same registration date. Beside it the
// fetch and parse of the same answer alone (CHttpClient and CParser::LoadJson).

// Our headers before Qt's: Qt's "slots" macro breaks the base containers.
#include "bench/timing/TimingBenchKit.h"
#include "common/script/CParser.h"
#include "common/web/CHttpClient.h"
#include "common/widgets/CTableEditor.h"
#include "tests/web/PeerProcess.h"
#include "timing/participants/CQueryUrl.h"
#include "timing/window/CApplication.h"
#include "ui_CApplication.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <memory>
#include <string>

namespace
{

struct SService
{
    std::string folder;
    std::unique_ptr<peers::CPeerProcess> peer;
    std::string url;
};

SService& Service()
{
    static SService service;
    if (!service.peer)
    {
        char pattern[] = "/tmp/lw_webimport_bench_XXXXXX";
        service.folder = mkdtemp(pattern);
        std::string json = "{\"participants\":[";
        for (int i = 0; i < 1000; ++i)
            json += std::string(i ? "," : "") + "{\"entryid\":\"" + std::to_string(10000 + i) +
                    "\",\"firstname\":\"First" + std::to_string(i) + "\",\"lastname\":\"Last\",\"class\":\"Class" +
                    std::to_string(i % 20) + "\",\"number\":\"" + std::to_string(i) +
                    "\",\"nationality\":\"fin\",\"rfid\":\"0A0B0C\",\"transponder\":\"" + std::to_string(500000 + i) +
                    "\",\"updated\":1714816800}";
        std::ofstream(service.folder + "/reply") << json << "]}";
        service.peer = std::make_unique<peers::CPeerProcess>(std::vector<std::string>{
            "/usr/bin/python3", std::string(LW_BENCH_DATA_DIR) + "/../../../tests/timing/data/registration_service.py",
            service.folder});
        service.url = "http://127.0.0.1:" + std::to_string(service.peer->port) + "/list";
    }
    return service;
}

class CUrlDialogs : public CQuietDialogs
{
public:
    int exec(QDialog* dialog) override
    {
        CQueryUrl* query = qobject_cast<CQueryUrl*>(dialog);
        if (!query)
            return 0;
        query->findChild<QLineEdit*>(QStringLiteral("URL"))->setText(url);
        query->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))->button(QDialogButtonBox::Ok)->click();
        return query->result();
    }
    QString url;
};

void BM_WebImport1000Entries(benchmark::State& state)
{
    BenchApp();
    SService& service = Service();
    BenchHome("/tmp/lw_webimport_home_XXXXXX");
    CUrlDialogs dialogs;
    dialogs.url = QString::fromStdString(service.url);
    setDialogHandler(&dialogs);
    {
        auto window = std::make_unique<CApplication>();
        window->startingUp = false;
        window->stopTimers();
        for (auto _ : state)
        {
            // The first round inserts; the second finds every entry stored with the same date.
            window->importCompetitorsFromWebSiteClicked();
        }
        state.counters["rows"] = window->form().competitors->GetRowCount();
    }
    setDialogHandler(nullptr);
}
BENCHMARK(BM_WebImport1000Entries)->Unit(benchmark::kMillisecond)->Iterations(2)->Repetitions(1);

void BM_WebFetchAndParse1000Entries(benchmark::State& state)
{
    SService& service = Service();
    const CUrl target(CString(service.url.c_str()));
    for (auto _ : state)
    {
        CHttpClient client;
        client.Open(target, nullptr, 10, 0, false, 100, true, 0);
        CByteArray body;
        client.HttpGet(body);
        CParser parser;
        benchmark::DoNotOptimize(parser.LoadJson(body, false));
    }
}
BENCHMARK(BM_WebFetchAndParse1000Entries)->Unit(benchmark::kMillisecond)->Repetitions(5);

} // namespace
