// The TV board's views: "scoreboard" (the default), "marquee" and "grid"; "rows" limits how
// many competitors show (1 to 40, 10 by default).
'use strict';
(function () {
  var view = Board.query('view', 'scoreboard');
  if (view !== 'marquee' && view !== 'grid') view = 'scoreboard';
  var rows = Board.number('rows', 10, 1, 40);
  var main = Board.byId('view');
  document.body.classList.add(view);

  function scoreboard(list) {
    var table = Board.make('table', 'scoreboard');
    for (var i = 0; i < list.length; ++i) {
      var r = list[i];
      var tr = Board.make('tr', r.moving === 0 ? 'off' : '');
      tr.appendChild(Board.make('td', 'pos', i + 1));
      tr.appendChild(Board.make('td', 'number', r.number));
      tr.appendChild(Board.make('td', 'name', r.driver));
      tr.appendChild(Board.make('td', 'laps', r.lap));
      tr.appendChild(Board.make('td', 'time', Board.time(r.laptime)));
      tr.appendChild(Board.make('td', 'time best', Board.time(r.bestlaptime)));
      table.appendChild(tr);
    }
    return table;
  }

  // The running line is rebuilt only when its text changes, so the scroll does not restart
  // on every frame.
  var marqueeText = null;
  function marquee(list) {
    var parts = [];
    for (var i = 0; i < list.length; ++i) {
      var r = list[i];
      parts.push((i + 1) + '. #' + (r.number || '') + ' ' + (r.driver || '') + ' ' + Board.time(r.bestlaptime));
    }
    var text = parts.join('   ');
    if (text === marqueeText && main.firstChild) return null;
    marqueeText = text;
    var line = Board.make('div', 'marquee');
    line.appendChild(Board.make('span', 'line', text));
    return line;
  }

  function grid(list) {
    var field = Board.make('div', 'grid');
    for (var i = 0; i < list.length; ++i) {
      var r = list[i];
      var box = Board.make('div', 'slot ' + (i % 2 ? 'right' : 'left'));
      box.appendChild(Board.make('span', 'pos', i + 1));
      box.appendChild(Board.make('span', 'number', r.number));
      box.appendChild(Board.make('span', 'name', r.driver));
      field.appendChild(box);
    }
    return field;
  }

  new Board.Live(function (live) {
    live.showRun();
    var list = live.standings().slice(0, rows);
    var content = view === 'marquee' ? marquee(list) : view === 'grid' ? grid(list) : scoreboard(list);
    if (content) main.replaceChildren(content);
  });
})();
