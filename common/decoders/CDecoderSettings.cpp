#include "common/decoders/CDecoderSettings.h"

#include "common/base/CLogger.h"
#include "common/script/CElementNode.h"
#include "common/script/CParser.h"

namespace
{
// The value text of the statement that sets key inside the section's block;
// empty when the section has no such statement or the statement no value.
CString ValueText(const CElementNode* section, const char* key)
{
    const CElement label(key, CTokens::LABEL);
    for (const CElementNode* node = section->content; node; node = node->next)
    {
        if (!node->element.SameTypeAndBytes(label))
            continue;
        if (node->op && node->op->content)
            return node->op->content->toString(false);
        return CString();
    }
    return CString();
}

long long Number(const CElementNode* section, const char* key)
{
    return ValueText(section, key).toInt64();
}

// The low 32 bits, signed.
int Low32(long long value)
{
    return static_cast<int>(static_cast<unsigned int>(static_cast<unsigned long long>(value)));
}

// Hangs "key = value" behind last and returns the new statement.
CElementNode* AddStatement(CElementNode*& first, CElementNode* last, const char* key, const CElement& value)
{
    CElementNode* node = new CElementNode(CElement(key, CTokens::LABEL));
    node->SetOperator(CElement(CTokens::EQUAL))->SetContent(value);
    if (!last)
        first = node;
    else
        last->SetNext(node);
    return node;
}

CElement Integer(long long value) { return CElement(value); }
CElement Flag(bool value) { return CElement(static_cast<long long>(value ? 1 : 0)); }
CElement Text(const CString& value) { return CElement(value, CTokens::STRING); }

// Unlinks the top-level node from the tree (its next node takes its place)
// and deletes it with its block.
void RemoveTopLevel(CElementNode* node, CConfig& config)
{
    if (node == config.GetRoot())
    {
        config.SetTree(node->DetachNext());
        return;
    }
    delete node->Detach(true);
}
} // namespace

CDecoderSettings::CDecoderSettings()
    : type(0), location(0), timeline(0), msOffset(0), lastPassingTime(0), lastPassingNumber(0), port(0),
      loopId(0), simuMinLaptime(0), simuTimelines(0), simuTransponders(0), ant1(false), ant2(false),
      ant3(false), ant4(false), beep(false), power(0), region(0), triggerTime(DefaultTriggerTime),
      syncCompetitorData(false)
{
}

CString CDecoderSettings::SectionName(int index) { return CString("decoder_%").Arg(index); }

CElementNode* CDecoderSettings::FindSection(const CString& section, CConfig& config)
{
    // Only the top level holds sections: a text value inside a block that
    // happens to read like a section name must not be taken for one.
    const CElement label(section, CTokens::LABEL);
    for (CElementNode* node = config.GetRoot(); node; node = node->next)
    {
        if (node->element.SameTypeAndBytes(label))
            return node;
    }
    return nullptr;
}

bool CDecoderSettings::Load(const CString& section, CConfig& config)
{
    const CElementNode* node = FindSection(section, config);
    if (!node)
        return false;
    type = Low32(Number(node, "type"));
    location = Low32(Number(node, "location"));
    timeline = Low32(Number(node, "timeline"));
    username = ValueText(node, "username");
    password = ValueText(node, "password");
    address = ValueText(node, "address");
    port = Low32(Number(node, "port"));
    simuMinLaptime = Low32(Number(node, "simuMinLaptime"));
    simuTimelines = Low32(Number(node, "simuTimelines"));
    simuTransponders = static_cast<unsigned int>(Low32(Number(node, "simuTransponders")));
    ant1 = Number(node, "ant1") != 0;
    ant2 = Number(node, "ant2") != 0;
    ant3 = Number(node, "ant3") != 0;
    ant4 = Number(node, "ant4") != 0;
    beep = Number(node, "beep") != 0;
    power = Low32(Number(node, "power"));
    region = Low32(Number(node, "region"));
    loopId = Low32(Number(node, "loopId"));
    triggerTime = Low32(Number(node, "triggerTime"));
    if (triggerTime == 0)
        triggerTime = DefaultTriggerTime;
    syncCompetitorData = Number(node, "syncCompetitorData") != 0;
    msOffset = Low32(Number(node, "msOffset"));
    return true;
}

bool CDecoderSettings::Save(const CString& section, CConfig& config) const
{
    CElementNode* block = nullptr;
    CElementNode* last = nullptr;
    last = AddStatement(block, last, "type", Integer(type));
    last = AddStatement(block, last, "location", Integer(location));
    last = AddStatement(block, last, "timeline", Integer(timeline));
    last = AddStatement(block, last, "username", Text(username));
    last = AddStatement(block, last, "password", Text(password));
    last = AddStatement(block, last, "address", Text(address));
    last = AddStatement(block, last, "port", Integer(port));
    last = AddStatement(block, last, "simuMinLaptime", Integer(simuMinLaptime));
    last = AddStatement(block, last, "simuTimelines", Integer(simuTimelines));
    last = AddStatement(block, last, "simuTransponders", Integer(static_cast<long long>(simuTransponders)));
    last = AddStatement(block, last, "ant1", Flag(ant1));
    last = AddStatement(block, last, "ant2", Flag(ant2));
    last = AddStatement(block, last, "ant3", Flag(ant3));
    last = AddStatement(block, last, "ant4", Flag(ant4));
    last = AddStatement(block, last, "beep", Flag(beep));
    last = AddStatement(block, last, "power", Integer(power));
    last = AddStatement(block, last, "region", Integer(region));
    last = AddStatement(block, last, "loopId", Integer(loopId));
    last = AddStatement(block, last, "triggerTime", Integer(triggerTime));
    last = AddStatement(block, last, "syncCompetitorData", Flag(syncCompetitorData));
    AddStatement(block, last, "msOffset", Integer(Low32(msOffset)));

    if (CElementNode* old = FindSection(section, config))
        RemoveTopLevel(old, config);

    CElementNode* node = new CElementNode(CElement(section, CTokens::LABEL));
    node->SetContent(block);
    CElementNode* root = config.GetRoot();
    if (!root || root->IsBlank())
        config.SetTree(node); // an empty text parses to one blank node
    else
        root->AppendSibling(node);
    return true;
}

void CDecoderSettings::Delete(int index, CConfig& config)
{
    CLogger scope("Delete");
    CElementNode* node = FindSection(SectionName(index), config);
    if (node)
    {
        if (node == config.GetRoot())
            scope.Log(CString("Replace root"));
        else
            scope.Log("Remove " + node->toString(false));
        RemoveTopLevel(node, config);
        for (int c = index + 1;; ++c)
        {
            CElementNode* behind = FindSection(SectionName(c), config);
            if (!behind)
                break;
            const CString newName = SectionName(c - 1);
            scope.Log("Rename " + SectionName(c) + " to " + newName);
            behind->SetElement(CElement(newName, CTokens::LABEL));
        }
    }
    scope.Log(CString("Not found; done..."));
}

CString CDecoderSettings::GetLocationShortName() const
{
    switch (location)
    {
    case 4:
        return CString("PitIN");
    case 5:
        return CString("PitOUT");
    case 6:
        return CString("Registration");
    case 7:
        if (timeline < 0)
            return CString("N/A");
        return timeline == 0 ? CString("SF") : CString("S%").Arg(timeline);
    default:
        return CString("N/A");
    }
}

CString CDecoderSettings::GetLocationName() const
{
    switch (location)
    {
    case 4:
        return CString("PitIN");
    case 5:
        return CString("PitOUT");
    case 6:
        return CString("Registration");
    case 7:
        if (timeline < 0)
            return CString("N/A");
        return timeline == 0 ? CString("Start / Finish") : CString("Intermediate %").Arg(timeline);
    default:
        return CString("N/A");
    }
}

int GetTimelineCount(CConfig& config)
{
    int count = 0;
    for (int n = 0;; ++n)
    {
        CDecoderSettings settings;
        if (!settings.Load(CDecoderSettings::SectionName(n), config))
            break;
        const long long covered =
            settings.type == 1 ? settings.simuTimelines : static_cast<long long>(settings.timeline) + 1;
        if (covered > count)
            count = static_cast<int>(covered);
    }
    return count;
}
