// The row form of a competitor. Built into lw_database: rows sit above the race model.

#include "common/base/CLogger.h"
#include "common/database/CRow.h"
#include "common/race/CDriver.h"

// Writes all fields whatever HasData says, with classname under "class". The columns name_fs and
// name_sf are derived from the two names; fromRow does not read them back, so a change to them
// alone is lost on the way through a competitor.
CRow CDriver::toRow() const
{
    CRow row;
    row["datasource"] = CVariant(datasource);
    row["uid"] = CVariant(uid);
    row["regid"] = CVariant(regid);
    row["idcard"] = CVariant(idcard);
    row["comp_license"] = CVariant(comp_license);
    row["entrant_license"] = CVariant(entrant_license);
    row["transponder_1"] = CVariant(transponder_1);
    row["transponder_2"] = CVariant(transponder_2);
    row["number"] = CVariant(number);
    row["firstname"] = CVariant(firstname);
    row["surname"] = CVariant(surname);
    row["birdthday"] = CVariant(birdthday);
    // The trim removes the joining space when one name is empty: "Anna" without a surname gives
    // "Anna" in both columns.
    row["name_fs"] = CVariant((firstname + CString(" ") + surname).Trim());
    row["name_sf"] = CVariant((surname + CString(" ") + firstname).Trim());
    row["nationality"] = CVariant(nationality);
    row["club"] = CVariant(club);
    row["team"] = CVariant(team);
    row["chassis"] = CVariant(chassis);
    row["engine"] = CVariant(engine);
    row["email"] = CVariant(email);
    row["fee"] = CVariant(fee);
    row["registered"] = CVariant(registered);
    row["briefing"] = CVariant(briefing);
    row["regdate"] = CVariant(regdate);
    row["visitcount"] = CVariant(visitcount);
    row["information"] = CVariant(information);
    row["class"] = CVariant(classname);
    row["qualify"] = CVariant(qualify);
    row["heat"] = CVariant(heat);
    row["racinggroup"] = CVariant(racinggroup);
    row["idtyres"] = CVariant(idtyres);
    row["idchassis"] = CVariant(idchassis);
    row["idengines"] = CVariant(idengines);
    return row;
}

bool CDriver::fromRow(CRow& row, bool basicOnly)
{
    auto text = [&row](const char* name) { return row[name].toString(CString()); };
    // Cleared before the uid is checked, so a refused row leaves an empty competitor and not the
    // one held before.
    Clear();
    uid = text("uid");
    if (uid.IsEmpty())
    {
        LogGlobalError("CDriver::fromRow(), no UID?");
        return false;
    }
    firstname = text("firstname");
    surname = text("surname");
    email = text("email");
    datasource = unsigned(row["datasource"].toInt());
    // Only a warning: the row is still taken, with datasource 0. The names are read before this
    // point so that the log line can show them.
    if (datasource == 0)
        LogGlobalLine(CString("WARNING: Datasource is not known: ") + GetName(true));
    transponder_1 = text("transponder_1");
    transponder_2 = text("transponder_2");
    // A row without either name gets a substitute in firstname: its description, or else, with
    // transponder_1 "1234", the text "Transponder 1234". This is why transponder_1 has to be read
    // first.
    if (firstname.IsEmpty() && surname.IsEmpty())
    {
        firstname = text("description");
        if (firstname.IsEmpty())
            firstname = CString("Transponder %").Arg(transponder_1);
    }
    regid = text("regid");
    idcard = text("idcard");
    comp_license = text("comp_license");
    entrant_license = text("entrant_license");
    number = text("number");
    nationality = text("nationality");
    club = text("club");
    team = text("team");
    classname = text("class");
    racinggroup = text("racinggroup");
    chassis = text("chassis");
    engine = text("engine");
    qualify = text("qualify");
    heat = text("heat");
    // A basic row has its email, chassis and engine already; what it goes without are the fields
    // set in this block.
    if (!basicOnly)
    {
        email = text("email");
        fee = text("fee");
        registered = text("registered");
        briefing = text("briefing");
        information = text("information");
        idtyres = text("idtyres");
        idchassis = text("idchassis");
        idengines = text("idengines");
    }
    return true;
}
