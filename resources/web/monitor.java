// The scoreboard: one table row per competitor, in standings order.
'use strict';
(function () {
  var body = Board.byId('standings').tBodies[0];

  function row(record, place) {
    var tr = Board.make('tr', record.moving === 0 || record.location === 4 ? 'off' : '');
    tr.appendChild(Board.make('td', 'pos', place));
    tr.appendChild(Board.make('td', 'number', record.number));
    tr.appendChild(Board.make('td', 'name', record.driver));
    tr.appendChild(Board.make('td', 'laps', record.lap));
    tr.appendChild(Board.make('td', 'time', Board.time(record.laptime)));
    tr.appendChild(Board.make('td', 'time', Board.time(record.bestlaptime)));
    return tr;
  }

  new Board.Live(function (live) {
    live.showRun();
    var list = live.standings();
    var rows = document.createDocumentFragment();
    for (var i = 0; i < list.length; ++i) rows.appendChild(row(list[i], i + 1));
    body.replaceChildren(rows);
  });
})();
