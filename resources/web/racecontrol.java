// The race-control panel: the run's state from the panel's WebSocket, and, while that
// connection has control rights, the buttons whose commands it carries. The server checks
// every command again; the buttons only save an official a refused press.
'use strict';
(function () {
  var groups = [
    ['Lights', [
      ['Red', 'guiCommand', 3], ['Wrong start', 'guiCommand', 4], ['Autostart', 'guiCommand', 5],
      ['Black', 'guiCommand', 35]]],
    ['Run', [
      ['Prepare', 'guiCommand', 1], ['Start', 'guiCommand', 2], ['Pause', 'event', 402],
      ['Stop', 'guiCommand', 11], ['Undo start', 'guiCommand', 36]]],
    ['Flags', [
      ['Clear', 'guiCommand', 12, true], ['Yellow', 'guiCommand', 13, true], ['Red', 'guiCommand', 14, true],
      ['Green', 'guiCommand', 15, true], ['Slippery', 'guiCommand', 16, true], ['Slow', 'guiCommand', 17, true],
      ['Checkered', 'guiCommand', 18, true]]]
  ];
  var controls = Board.byId('controls');
  var sent = Board.byId('sent');
  var shown = false;
  var live;

  function send(label, request) {
    Board.setText(sent, live.ask(request) ? 'Sent: ' + label : 'Not connected: ' + label);
  }

  function point() {
    var value = parseInt(Board.byId('point').value, 10);
    return isNaN(value) || value < 0 ? 0 : value;
  }

  function button(label, cmd, value, withPoint) {
    var b = Board.make('button', 'command', label);
    b.type = 'button';
    b.dataset.cmd = cmd;
    b.dataset.value = String(value);
    b.addEventListener('click', function () {
      var request = { cmd: cmd, value: value, number: '', info: withPoint ? point() : 0 };
      // A flag event of its own names the flagging point as its number.
      if (cmd === 'event') request.number = '';
      send(label, request);
    });
    return b;
  }

  function chooser(id, label, cmd, load) {
    var section = Board.make('section', 'choice');
    section.appendChild(Board.make('h2', '', label));
    var select = Board.make('select');
    select.id = id;
    section.appendChild(select);
    var go = Board.make('button', 'command', 'Select');
    go.type = 'button';
    go.addEventListener('click', function () {
      if (select.value !== '') send(label + ' ' + select.options[select.selectedIndex].textContent, { cmd: cmd, value: select.value });
    });
    section.appendChild(go);
    load(select);
    return section;
  }

  function fill(select, items) {
    select.replaceChildren();
    items.forEach(function (item) {
      var option = Board.make('option', '', item[1]);
      option.value = item[0];
      select.appendChild(option);
    });
  }

  // The rows of a row set's JSON form ("header", then "row_N" members).
  function rows(doc) {
    var list = [];
    for (var key in doc || {}) {
      if (key.indexOf('row_') === 0) list.push(doc[key]);
    }
    return list;
  }

  function loadSchedule(select) {
    fetch('/web/schedule.script?mode=remaining', { cache: 'no-store' })
      .then(function (reply) { return reply.text(); })
      .then(function (text) {
        var items = [];
        rows(text ? JSON.parse(text) : {}).forEach(function (row) {
          items.push([String(row.uid), [row.start, row.type, row.racinggroup, row.heat].filter(Boolean).join(' ')]);
        });
        fill(select, items);
      })
      .catch(function () { fill(select, []); });
  }

  function loadRunTypes(select) {
    fetch('/web/racecontrol.script?list=runtypes', { cache: 'no-store' })
      .then(function (reply) { return reply.text(); })
      .then(function (text) {
        var items = [];
        rows(text ? JSON.parse(text) : {}).forEach(function (row) { items.push([String(row.name), String(row.name)]); });
        fill(select, items);
      })
      .catch(function () { fill(select, []); });
  }

  function groupField() {
    var section = Board.make('section', 'choice');
    section.appendChild(Board.make('h2', '', 'Group'));
    var input = Board.make('input');
    input.id = 'group';
    input.type = 'text';
    section.appendChild(input);
    var go = Board.make('button', 'command', 'Select');
    go.type = 'button';
    go.addEventListener('click', function () {
      if (input.value.trim()) send('Group ' + input.value.trim(), { cmd: 'selectGroup', value: input.value.trim() });
    });
    section.appendChild(go);
    return section;
  }

  function build() {
    var panel = document.createDocumentFragment();
    groups.forEach(function (group) {
      var section = Board.make('section', 'buttons');
      section.appendChild(Board.make('h2', '', group[0]));
      if (group[0] === 'Flags') {
        var label = Board.make('label', '', 'Flagging point ');
        var input = Board.make('input');
        input.id = 'point';
        input.type = 'number';
        input.min = '0';
        input.value = '0';
        label.appendChild(input);
        section.appendChild(label);
      }
      group[1].forEach(function (b) { section.appendChild(button(b[0], b[1], b[2], b[3])); });
      panel.appendChild(section);
    });
    panel.appendChild(chooser('schedule', 'Schedule', 'selectSchedule', loadSchedule));
    panel.appendChild(chooser('runtype', 'Run type', 'selectRunType', loadRunTypes));
    panel.appendChild(groupField());
    controls.replaceChildren(panel);
  }

  function loginLink(show) {
    var note = Board.byId('nocontrol');
    if (!note && show) {
      note = Board.make('p', 'nocontrol', 'Race control needs a login: ');
      note.id = 'nocontrol';
      var link = Board.make('a', '', 'log in');
      link.href = '/web/login.script';
      note.appendChild(link);
      controls.parentNode.insertBefore(note, controls);
    }
    if (note) note.hidden = !show;
  }

  live = new Board.Live(function (live) {
    live.showRun();
    if (!live.header.name) Board.setText(Board.byId('title'), 'Race control');
    Lamps.show(Board.byId('light'), Lamps.lights, live.status.light);
    Lamps.show(Board.byId('flag'), Lamps.flags, live.status.flag);
    if (live.status.control === undefined) return;
    var control = live.status.control === true;
    if (control && !shown) build();
    if (!control && shown) controls.replaceChildren();
    shown = control;
    loginLink(!control);
  }, '/web/racecontrol.script');
})();
